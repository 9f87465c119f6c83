-- Makes a session with our instrument on a MIDI track, writes the phrase, sets parameters
-- through Ardour and saves.  Arguments: script folder, session folder, session name, plug-in
-- format (lv2 or vst3).
local script_dir, session_dir, session_name, format = arg[1], arg[2], arg[3], arg[4]
local common = dofile (script_dir .. "/session_common.lua")

-- Everything runs in a function: its references to session objects must be gone (collected)
-- before the session closes, or Ardour frees the track under them.
local function make ()
  local session = create_session (session_dir, session_name, common.rate)
  if not session then common.fail ("could not create the session") end
  -- Adding a track right after creating the session races the engine start-up.
  sleep (2)
  if not AudioEngine:running () then common.fail ("the audio engine is not running") end

  local info = ARDOUR.LuaAPI.new_plugin_info ("Nyvel Veltrin", common.plugin_type (format))
  if info:isnil () then common.fail ("Ardour does not know the " .. format .. " plug-in") end
  -- Without strict I/O: with it, registering the track's outputs fails now and then on the dummy backend.
  local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                                         ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
                                         false, info, nil, nil, 1, common.track_name,
                                         ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false, false)
  if tracks:size () ~= 1 then common.fail ("could not add the MIDI track") end
  local track = tracks:front ()
  local _, proc = common.instrument ()
  print ("INSTRUMENT " .. proc:name ())

  -- Ardour's Lua cannot make an empty MIDI region: record one note from the virtual keyboard,
  -- then replace the region's notes.
  local input = track:input ():nth (0)
  if Session:engine ():connect ("x-virtual-keyboard", input:name ()) ~= 0 then
    common.fail ("could not connect the virtual keyboard")
  end
  local keyboard = Session:engine ():get_port_by_name ("x-virtual-keyboard"):to_midiport ():to_asyncmidiport ()
  local parser = ARDOUR.RawMidiParser ()
  local function send (bytes)
    for _, byte in ipairs (bytes) do
      if parser:process_byte (byte) then
        keyboard:write (parser:midi_buffer (), parser:buffer_size (), 0)
      end
    end
  end

  track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
  Session:maybe_enable_record (false)
  Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
  sleep (0.5)
  send ({ 0x90, 60, 100 })
  sleep (0.3)
  send ({ 0x80, 60, 0 })
  sleep (0.5)
  Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
  sleep (1)
  Session:disable_record (false, false)
  track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
  Session:engine ():disconnect ("x-virtual-keyboard", input:name ())
  Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
  sleep (0.5)

  local region = nil
  for r in track:playlist ():region_list ():iter () do
    if region then common.fail ("more than one region was recorded") end
    region = r:to_midiregion ()
  end
  if not region or region:isnil () then common.fail ("no MIDI region was recorded") end

  region:set_position (Temporal.timepos_t (0))
  region:set_length (Temporal.timecnt_t (common.export_seconds * common.rate))
  local model = region:midi_source (0):model ()
  local diff = model:new_note_diff_command ("phrase")
  for note in ARDOUR.LuaAPI.note_list (model):iter () do
    diff:remove (note)
  end
  for _, n in ipairs (common.notes) do
    diff:add (ARDOUR.LuaAPI.new_noteptr (1, Temporal.Beats.from_double (n[1]), Temporal.Beats.from_double (n[2]), n[3], n[4]))
  end
  model:apply_command (Session, diff)

  local count = 0
  for note in ARDOUR.LuaAPI.note_list (model):iter () do
    count = count + 1
  end
  if count ~= #common.notes then common.fail ("the region holds " .. count .. " notes") end
  print ("REGION " .. region:position ():samples () .. " " .. region:length ():samples () .. " " .. count)
  -- Where the notes should sound, for the driver's onset check: the session runs at 120 bpm.
  local onsets = {}
  for _, n in ipairs (common.notes) do
    onsets[#onsets + 1] = string.format ("%d", math.floor (n[1] * common.rate / 2 + 0.5))
  end
  print ("ONSETS " .. table.concat (onsets, " "))

  for _, p in ipairs (common.parameters) do
    common.set_normalised (common.control (proc, p[1]), p[2])
  end
  -- Let the values reach the plug-in before its state is saved.
  sleep (1)
  common.print_parameters (proc)
  Session:save_state ("", false, false, false, false, false)
end

make ()
collectgarbage ()
print ("NYVEL_OK")
close_session ()
quit ()
