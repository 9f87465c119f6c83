-- Shared by make_session.lua and reload_session.lua: the phrase, the parameters the test sets
-- through Ardour, and lookups by name (never by index: formats order parameters differently).
-- The session is exported by ardour7-export, from its session range (0 to export_seconds).

local common = {}

common.rate = 48000
common.track_name = "Veltrin"
common.export_seconds = 4

-- Short plucked notes (beat, length in beats, key, velocity) at the session's 120 bpm: beat b
-- sounds at b × 24000 samples.
common.notes = {
  { 1.0, 0.25, 57, 110 },
  { 2.0, 0.25, 64, 100 },
  { 2.75, 0.25, 60, 120 },
  { 4.5, 0.25, 52, 90 },
}

-- Parameters set through Ardour, by display name, as normalised values: a dry, percussive sound
-- so the onsets stand out, and choices ("Octave" +1, "Layer B" the 42nd of 124 presets) to show
-- choices travel too.
common.parameters = {
  { "Attack", 0.0 },
  { "Decay", 0.05 },
  { "Sustain", 0.0 },
  { "Release", 0.02 },
  { "Space", 0.0 },
  { "Ensemble", 0.0 },
  { "Motion", 0.0 },
  { "Bow", 0.0 },
  { "Volume", 0.625 },
  { "Octave", 1.0 },
  { "Layer B", 41 / 123 },
}

function common.fail (message)
  print ("NYVEL_FAIL " .. message)
  error (message)
end

function common.plugin_type (format)
  if format == "lv2" then return ARDOUR.PluginType.LV2 end
  if format == "vst3" then return ARDOUR.PluginType.VST3 end
  common.fail ("unknown plug-in format " .. tostring (format))
end

-- The automation control of the instrument whose display name is `label`.
function common.control (proc, label)
  local automatable = proc:to_automatable ()
  local found = nil
  for param in automatable:all_automatable_params ():iter () do
    local control = automatable:automation_control (param, false)
    if not control:isnil () and control:desc ().label == label then
      if found then common.fail ("two parameters are named " .. label) end
      found = control
    end
  end
  if not found then common.fail ("the plug-in has no parameter named " .. label) end
  return found
end

function common.normalised (control)
  local desc = control:desc ()
  if desc.upper == desc.lower then return 0 end
  return (control:get_value () - desc.lower) / (desc.upper - desc.lower)
end

function common.set_normalised (control, value)
  local desc = control:desc ()
  control:set_value (desc.lower + value * (desc.upper - desc.lower), PBD.GroupControlDisposition.NoGroup)
end

function common.instrument ()
  local route = Session:route_by_name (common.track_name)
  if route:isnil () then common.fail ("no track named " .. common.track_name) end
  local proc = route:nth_plugin (0)
  if proc:isnil () then common.fail ("the track has no instrument") end
  return route, proc
end

function common.print_parameters (proc)
  for _, p in ipairs (common.parameters) do
    print (string.format ("PARAM %s %.6f", p[1], common.normalised (common.control (proc, p[1]))))
  end
end

return common
