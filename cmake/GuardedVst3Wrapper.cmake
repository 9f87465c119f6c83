# JUCE's VST3 wrapper trusts a length field read from the end of a saved state: a damaged
# project file makes it read far outside the block and crash the host before the plug-in ever
# sees the state. The wrapper's sources are copied from the installed JUCE into the build tree,
# our guard is applied to the copy, and the VST3 target compiles the copy instead. A JUCE
# whose wrapper no longer takes the patch stops the configure: the guard is never lost quietly.
function(nyvel_guard_vst3_wrapper)
  set(wrapper_target juce_audio_plugin_client_VST3)
  if(NOT TARGET ${wrapper_target})
    message(FATAL_ERROR "JUCE has no ${wrapper_target} target: the VST3 state guard cannot be applied")
  endif()

  get_target_property(sources ${wrapper_target} INTERFACE_SOURCES)
  set(original ${sources})
  list(FILTER original INCLUDE REGEX "/juce_audio_plugin_client_VST3\\.cpp$")
  list(LENGTH original count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "JUCE's VST3 wrapper source was not found among ${wrapper_target}'s sources")
  endif()
  get_filename_component(module_dir "${original}" DIRECTORY)

  set(patch_file "${PROJECT_SOURCE_DIR}/cmake/juce/vst3-state-length-guard.patch")
  set(copy_dir "${CMAKE_BINARY_DIR}/juce-guarded/juce_audio_plugin_client")
  file(REMOVE_RECURSE "${copy_dir}")
  file(MAKE_DIRECTORY "${copy_dir}")
  file(COPY "${module_dir}/juce_audio_plugin_client_VST3.cpp" "${module_dir}/VST3" "${module_dir}/utility"
       DESTINATION "${copy_dir}")

  find_program(PATCH_PROGRAM patch REQUIRED)
  execute_process(COMMAND "${PATCH_PROGRAM}" --batch --forward --fuzz=0 -p1 -i "${patch_file}"
                  WORKING_DIRECTORY "${copy_dir}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The VST3 state guard no longer applies to JUCE's wrapper in ${module_dir}:\n${output}")
  endif()

  list(TRANSFORM sources REPLACE ".*/juce_audio_plugin_client_VST3\\.cpp$" "${copy_dir}/juce_audio_plugin_client_VST3.cpp")
  set_property(TARGET ${wrapper_target} PROPERTY INTERFACE_SOURCES "${sources}")
  # A new JUCE or a changed guard configures again.
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${patch_file}" "${module_dir}/VST3/juce_VST3_Wrapper.cpp")
endfunction()
