-- Reloads the saved session in a new process, checks that the parameters came back and saves
-- the reloaded session as a snapshot, which the driver exports again.  Arguments: script folder,
-- session folder, session name, plug-in format (lv2 or vst3), snapshot name.
local script_dir, session_dir, session_name, format, snapshot = arg[1], arg[2], arg[3], arg[4], arg[5]
local common = dofile (script_dir .. "/session_common.lua")

-- Everything runs in a function: its references to session objects must be gone (collected)
-- before the session closes, or Ardour frees the track under them.
local function reload ()
  local session = load_session (session_dir, session_name)
  if not session then common.fail ("could not load the session") end
  sleep (1)

  local _, proc = common.instrument ()
  print ("INSTRUMENT " .. proc:name ())
  -- Ardour stores and shows VST3 parameters as its own controls. LV2 parameters that are patch
  -- properties (as JUCE writes them) live only in the plug-in's own state: Ardour neither saves
  -- nor reads their values back, so the driver checks those in the state saved below.
  if format == "vst3" then
    common.print_parameters (proc)
    for _, p in ipairs (common.parameters) do
      local value = common.normalised (common.control (proc, p[1]))
      if math.abs (value - p[2]) > 1.0e-4 then
        common.fail (string.format ("%s came back as %.6f, not %.6f", p[1], value, p[2]))
      end
    end
  end

  -- The snapshot holds the reloaded instance's own state, as the plug-in gives it now.
  Session:save_state (snapshot, false, false, false, false, false)
end

reload ()
collectgarbage ()
print ("NYVEL_OK")
close_session ()
quit ()
