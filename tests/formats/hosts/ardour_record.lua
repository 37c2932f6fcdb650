-- Run by ardour7-lua (tests/formats/hosts/ardour_test.sh): a new session on
-- the "None (Dummy)" backend with one stereo track, "Take", holding a take of
-- QV_SECONDS seconds recorded from the backend's silent inputs. The test then
-- writes its material into the take's files, so the track plays it.
--   QV_SESSION_DIR, QV_SESSION_NAME, QV_RATE, QV_SECONDS
local function say(...) io.stderr:write("ardour_record: ", table.concat({...}, " "), "\n") end
local function need(v, what) if not v then say("FAILED:", what) os.exit(1) end return v end

local dir = need(os.getenv("QV_SESSION_DIR"), "QV_SESSION_DIR")
local name = need(os.getenv("QV_SESSION_NAME"), "QV_SESSION_NAME")
local rate = need(tonumber(os.getenv("QV_RATE")), "QV_RATE")
local seconds = need(tonumber(os.getenv("QV_SECONDS")), "QV_SECONDS")

need(not AudioEngine:set_backend("None (Dummy)", "", ""):isnil(), "the Dummy backend")
need(create_session(dir, name, rate), "a new session")
tracks = Session:new_audio_track(2, 2, nil, 1, "Take", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
track = need(tracks:front(), "a track")
track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
ARDOUR.LuaAPI.wait_for_process_callback(100, 1)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
-- The backend runs in real time: wait for the take's length.
while Session:transport_sample() < seconds * rate do ARDOUR.LuaAPI.wait_for_process_callback(100, 1) end
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
for _ = 1, 1000 do
  if not Session:transport_rolling() then break end
  ARDOUR.LuaAPI.wait_for_process_callback(100, 1)
end
need(not Session:transport_rolling(), "the transport stopped")
-- The take becomes a region once the capture is written out.
playlist = track:to_track():playlist()
for _ = 1, 1000 do
  if playlist:region_list():size() > 0 then break end
  ARDOUR.LuaAPI.wait_for_process_callback(100, 1)
end
need(playlist:region_list():size() == 1, "one region of the take")
Session:save_state("", false, false, false)
say("recorded", Session:transport_sample(), "frames")
-- The session's objects let go before it closes (see ardour_export.lua).
tracks, track, playlist = nil, nil, nil
collectgarbage()
close_session()
say("done")
