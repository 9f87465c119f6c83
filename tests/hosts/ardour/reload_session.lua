-- Reloads the saved session in a new process, checks that the parameters came back, and
-- exports again.  Arguments: script folder, session folder, session name, export folder.
local script_dir, session_dir, session_name, export_dir = arg[1], arg[2], arg[3], arg[4]
local common = dofile (script_dir .. "/session_common.lua")

local session = load_session (session_dir, session_name)
if not session then common.fail ("could not load the session") end
sleep (2)

local route, proc = common.instrument ()
print ("INSTRUMENT " .. proc:name ())
common.print_parameters (proc)
for _, p in ipairs (common.parameters) do
  local value = common.normalised (common.control (proc, p[1]))
  if math.abs (value - p[2]) > 1.0e-4 then
    common.fail (string.format ("%s came back as %.6f, not %.6f", p[1], value, p[2]))
  end
end

common.restart (proc)
common.export (export_dir, "second")
print ("NYVEL_OK")
close_session ()
quit ()
