-- A headless Ardour session on its Dummy backend: one audio track with the plug-in, a second
-- and a half of rolled audio, saved, closed, loaded again (the plug-in's state goes through the
-- host) and closed. Run by ardour7-lua with the session folder as the first argument.
io.stdout:setvbuf("no")
local folder = arg[1]
ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""))
AudioEngine:set_sample_rate(48000)
AudioEngine:set_buffer_size(512)
assert(AudioEngine:start(false) == 0)
local s = create_session(folder, "sess", 48000)
assert(s)
local t = s:new_audio_track(2, 2, nil, 1, "Vox", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local p = ARDOUR.LuaAPI.new_plugin(s, "Zandrel - Vocrest", ARDOUR.PluginType.VST3, "")
if p:isnil() then print("no plugin"); os.exit(2) end
assert(t:add_processor_by_index(p, 0, nil, true) == 0)
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
-- The transport starts rolling when the session's threads get to the request, which on a
-- loaded machine can take longer than the roll itself: wait for a second and a half of rolled
-- samples (at most a minute), not for a second and a half of the clock.
local waited = 0
while s:transport_sample() < 72000 and waited < 60000000 do
  ARDOUR.LuaAPI.usleep(20000)
  waited = waited + 20000
end
print("rolled to", s:transport_sample())
s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(200000)
s:save_state("", false, false, false, false, false)
close_session()
local again = load_session(folder, "sess")
assert(again)
local found = 0
for r in again:get_routes():iter() do
  local proc = r:nth_plugin(0)
  if not proc:isnil() then print("restored", proc:display_name()); found = found + 1 end
end
close_session()
print("done", found)
