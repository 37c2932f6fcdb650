-- Run by ardour7-lua (tests/formats/hosts/ardour_test.sh) on the session
-- ardour_record.lua made, in two steps as a user works: QV_STEP=setup puts a
-- plug-in on the track, sets its parameters on its controls and saves the
-- session; QV_STEP=export opens the session again (the plug-in made afresh
-- from what the session saved of it) and exports the session's output from
-- frame 0 as 32-bit float WAV.
--   QV_SESSION_DIR, QV_SESSION_NAME   the session
--   QV_PLUGIN_TYPE, QV_PLUGIN_ID      VST3 and the class id, or LV2 and the URI (setup)
--   QV_PARAMS                         "Title=value;..." (values as the host shows them)
--   QV_EXPORT_DIR, QV_FRAMES, QV_EXPORT_PRESET (export)
local function say(...) io.stderr:write("ardour_export: ", table.concat({...}, " "), "\n") end
local function need(v, what) if not v then say("FAILED:", what) os.exit(1) end return v end
local function env(k) return need(os.getenv(k), k) end

need(not AudioEngine:set_backend("None (Dummy)", "", ""):isnil(), "the Dummy backend")
need(load_session(env("QV_SESSION_DIR"), env("QV_SESSION_NAME")), "the session")
track = Session:route_by_name("Take")
need(not track:isnil(), "the track")
local step = env("QV_STEP")

if step == "setup" then
  local types = { VST3 = ARDOUR.PluginType.VST3, LV2 = ARDOUR.PluginType.LV2 }
  local kind = env("QV_PLUGIN_TYPE")
  proc = ARDOUR.LuaAPI.new_plugin(Session, env("QV_PLUGIN_ID"), need(types[kind], "a known plug-in type"), "")
  need(not proc:isnil(), kind .. " plug-in " .. env("QV_PLUGIN_ID") .. " (is it scanned?)")
  need(track:add_processor_by_index(proc, 0, nil, true) == 0, "the plug-in on the track")
else
  proc = track:nth_plugin(0)
  need(not proc:isnil(), "the plug-in the session saved")
end
insert = proc:to_plugininsert()
plugin = insert:plugin(0)
say(step, plugin:name(), "with", plugin:parameter_count(), "parameters, latency", proc:signal_latency())

-- Each value by its control's title, set (setup) and read back. Ardour
-- counts the controls among the control ports alone (an LV2 plug-in's
-- parameters are all its ports, audio ones too).
local index, n = {}, 0
for i = 0, plugin:parameter_count() - 1 do
  if plugin:parameter_is_control(i) then
    if plugin:parameter_is_input(i) then index[plugin:parameter_label(i)] = n end
    n = n + 1
  end
end
local params = env("QV_PARAMS")
if step == "setup" then
  for title, value in string.gmatch(params, "([^=;]+)=([^;]+)") do
    local i = need(index[title], "a parameter titled '" .. title .. "'")
    need(ARDOUR.LuaAPI.set_processor_param(proc, i, tonumber(value)), "setting " .. title)
  end
  -- The processor takes the values in its next cycles; what the session
  -- saves of it is its own state (a save before then would keep the old).
  for _ = 1, 50 do ARDOUR.LuaAPI.wait_for_process_callback(100, 1) end
end
for title, value in string.gmatch(params, "([^=;]+)=([^;]+)") do
  local v = ARDOUR.LuaAPI.get_processor_param(proc, index[title])
  need(v == tonumber(value), title .. " reads " .. tostring(v) .. ", not " .. value)
end

if step == "setup" then
  Session:save_state("", false, false, false)
  say("saved")
else
  export = Session:simple_export()
  export:set_folder(env("QV_EXPORT_DIR"))
  export:set_range(0, tonumber(env("QV_FRAMES")))
  need(export:set_preset(env("QV_EXPORT_PRESET")), "the export preset")
  need(export:run_export(), "the export")
  say("exported", env("QV_FRAMES"), "frames")
end
-- The session's objects let go before it closes: Lua's references to them,
-- collected after the session is gone, would reach into freed memory.
track, proc, insert, plugin, export = nil, nil, nil, nil, nil
collectgarbage()
close_session()
say("done")
