-- A session of a DAW, headless, for tests/formats/hosts/ardour_test.sh; run
-- by ardour7-lua on the "None (Dummy)" backend:
--
--   ardour7-lua ardour_session.lua setup DIR NAME RATE SECONDS TYPE PLUGIN [TITLE=VALUE ...]
--     makes the session DIR/NAME.ardour at RATE Hz with one stereo track,
--     records SECONDS of the backend's silence on it from the timeline's
--     frame 0 (this version has no headless import: the test writes the
--     take into the recorded files afterwards), inserts the plug-in (TYPE
--     LV2 or VST3, PLUGIN its URI or class id) on the track, sets each
--     control whose title is TITLE to VALUE (the control's own value: LV2's
--     in units, VST3's plain value) and saves. Prints "source PATH" for each
--     channel's file, "length FRAMES", "missing TITLE" for each title the
--     plug-in has no control of, "plugin NAME latency FRAMES" (the latency
--     the host took) and "saved".
--
--   ardour7-lua ardour_session.lua export DIR NAME RATE BUFFER FOLDER PRESET [TITLE=VALUE ...]
--     loads the session with the engine's buffer at BUFFER frames (the
--     plug-in made afresh from what the session saved of it), checks that
--     each control TITLE reads VALUE, and exports the whole region of the
--     track into FOLDER with the export preset PRESET (a UUID), then closes
--     without saving. Prints "exported".
--
-- Every step that fails prints "error: ..." and quits with status 1.

local function fail(what)
	print("error: " .. what)
	quit()
	os.exit(1)
end

local mode, dir, name, rate = arg[1], arg[2], arg[3], tonumber(arg[4])
if not (mode and dir and name and rate) then fail("usage: setup|export DIR NAME RATE ...") end

local function start_engine(buffer)
	ARDOUR.config():set_hide_dummy_backend(false)
	local be = AudioEngine:set_backend("None (Dummy)", "", "")
	if be:isnil() then fail("no dummy backend") end
	be:set_device_name("Silence")
	be:set_sample_rate(rate)
	be:set_buffer_size(buffer)
	if AudioEngine:start(false) ~= 0 then fail("the engine does not start") end
end

-- Waits `us` microseconds of the wall clock while the engine runs.
local function wait(us)
	local t0 = ARDOUR.LuaAPI.monotonic_time()
	while ARDOUR.LuaAPI.monotonic_time() - t0 < us do ARDOUR.LuaAPI.usleep(20000) end
end

local function the_track(s)
	for t in s:get_tracks():iter() do return t end
	fail("the session has no track")
end

local function the_region(t)
	for r in t:to_track():playlist():region_list():iter() do return r end
	fail("the track has no region")
end

-- The plug-in's input controls by title: the index Ardour sets and reads
-- them by (it counts the input controls alone).
local function controls(plug)
	local index, ctl = {}, 0
	for j = 0, plug:parameter_count() - 1 do
		if plug:parameter_is_control(j) and plug:parameter_is_input(j) then
			index[plug:parameter_label(j)] = ctl
			ctl = ctl + 1
		end
	end
	return index
end

-- The TITLE=VALUE arguments from `first` on, as pairs.
local function values(first)
	local list = {}
	for k = first, #arg do
		local title, value = string.match(arg[k], "^(.-)=(.*)$")
		if not (title and tonumber(value)) then fail("not TITLE=VALUE: " .. arg[k]) end
		list[#list + 1] = { title, tonumber(value) }
	end
	return list
end

if mode == "setup" then
	local seconds, ptype, plugin = tonumber(arg[5]), arg[6], arg[7]
	if not (seconds and ptype and plugin) then fail("setup needs SECONDS TYPE PLUGIN") end
	start_engine(1024)
	local s = create_session(dir, name, rate)
	if not s then fail("cannot create the session") end
	local tl = s:new_audio_track(2, 2, nil, 1, "Take", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal,
		true, false)
	if tl:size() ~= 1 then fail("cannot add the track") end
	local t = the_track(s)

	-- A take from the timeline's frame 0: recorded silence, replaced later.
	t:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
	s:goto_start(false)
	s:maybe_enable_record(false)
	s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	wait(math.floor(seconds * 1000000))
	s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	wait(500000)
	s:disable_record(false, false)
	t:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
	local r = the_region(t)
	if r:position():samples() ~= 0 then fail("the take starts at " .. r:position():samples()) end
	local ar = r:to_audioregion()
	-- The take as it is: no fades at its ends.
	ar:set_fade_in_active(false)
	ar:set_fade_out_active(false)
	for i = 0, ar:n_channels() - 1 do print("source " .. ar:source(i):to_filesource():path()) end
	print("length " .. r:length():samples())

	-- The plug-in, first on the track, with its values.
	local types = { LV2 = ARDOUR.PluginType.LV2, VST3 = ARDOUR.PluginType.VST3 }
	if not types[ptype] then fail("unknown plug-in type " .. ptype) end
	local p = ARDOUR.LuaAPI.new_plugin(s, plugin, types[ptype], "")
	if p:isnil() then fail("no plug-in " .. plugin) end
	if not t:add_processor_by_index(p, 0, nil, true) then fail("the plug-in does not go on the track") end
	local plug = p:to_insert():plugin(0)
	local index = controls(plug)
	for _, v in ipairs(values(8)) do
		if index[v[1]] == nil then
			print("missing " .. v[1])
		elseif not ARDOUR.LuaAPI.set_processor_param(p, index[v[1]], v[2]) then
			fail("cannot set " .. v[1])
		end
	end
	-- The processor takes the values in its next cycles; what the session
	-- saves of it is its own state.
	wait(200000)
	local ok, latency = pcall(function() return p:signal_latency() end)
	print("plugin " .. plug:name() .. " latency " .. (ok and tostring(latency) or "?"))
	if s:save_state("", false, false, false, false, false) ~= 0 then fail("cannot save the session") end
	print("saved")
	close_session()
	quit()
elseif mode == "export" then
	local buffer, folder, preset = tonumber(arg[5]), arg[6], arg[7]
	if not (buffer and folder and preset) then fail("export needs BUFFER FOLDER PRESET") end
	start_engine(buffer)
	local s = load_session(dir, name)
	if not s then fail("cannot load the session") end
	local t = the_track(s)
	local p = t:nth_plugin(0)
	if p:isnil() then fail("the session holds no plug-in") end
	local plug = p:to_insert():plugin(0)
	local index = controls(plug)
	local list = values(8)
	for _, v in ipairs(list) do
		if index[v[1]] == nil then fail("the plug-in has no control " .. v[1]) end
		local got = ARDOUR.LuaAPI.get_processor_param(p, index[v[1]])
		if got ~= v[2] then fail(v[1] .. " reads " .. tostring(got) .. ", not " .. v[2]) end
	end
	print("values " .. #list .. " read back from " .. plug:name())
	local r = the_region(t)
	local e = s:simple_export()
	e:set_name("take")
	e:set_folder(folder)
	e:set_range(r:position():samples(), r:position():samples() + r:length():samples())
	if not e:set_preset(preset) then fail("no export preset " .. preset) end
	if not e:check_outputs() then fail("no outputs to export") end
	if not e:run_export() then fail("the export failed") end
	print("exported")
	close_session()
	quit()
else
	fail("unknown mode " .. mode)
end
