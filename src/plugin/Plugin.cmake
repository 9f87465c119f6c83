# The plug-in: VST3, LV2 and Standalone from one target. JUCE comes from Debian's packages.
find_package(JUCE CONFIG REQUIRED)

set(NYVEL_LV2_URI "https://tevra.audio/plugins/nyvel-veltrin")
set(NYVEL_LV2_URI ${NYVEL_LV2_URI} PARENT_SCOPE)

juce_add_plugin(NyvelVeltrin
  PRODUCT_NAME "Nyvel Veltrin"
  COMPANY_NAME "TEVRA AUDIO"
  COMPANY_WEBSITE "https://tevra.audio"
  BUNDLE_ID "audio.tevra.nyvelveltrin"
  PLUGIN_MANUFACTURER_CODE Tevr
  PLUGIN_CODE Nyvl
  FORMATS VST3 LV2 Standalone
  IS_SYNTH TRUE
  NEEDS_MIDI_INPUT TRUE
  NEEDS_MIDI_OUTPUT FALSE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS FALSE
  VST3_CATEGORIES Instrument Synth
  LV2URI "${NYVEL_LV2_URI}"
  COPY_PLUGIN_AFTER_BUILD FALSE)

# JUCE glue for the processor and editor; shared with the plug-in test program.
file(GLOB NYVEL_PLUGIN_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/plugin/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp)
set(NYVEL_PLUGIN_SOURCES ${NYVEL_PLUGIN_SOURCES} PARENT_SCOPE)

# Settings every JUCE target of ours shares: Debian's JUCE ships without its bundled codecs.
set(NYVEL_JUCE_DEFINITIONS
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_MODAL_LOOPS_PERMITTED=0)
set(NYVEL_JUCE_DEFINITIONS ${NYVEL_JUCE_DEFINITIONS} PARENT_SCOPE)

set(NYVEL_JUCE_MODULES
  juce::juce_audio_utils
  juce::juce_audio_processors
  juce::juce_gui_extra
  juce::juce_data_structures)
set(NYVEL_JUCE_MODULES ${NYVEL_JUCE_MODULES} PARENT_SCOPE)

target_sources(NyvelVeltrin PRIVATE ${NYVEL_PLUGIN_SOURCES})
target_include_directories(NyvelVeltrin PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(NyvelVeltrin
  PUBLIC ${NYVEL_JUCE_DEFINITIONS}
         JUCE_VST3_CAN_REPLACE_VST2=0
         # Debian's JUCE defines the LV2 URI from the product name unless we do.
         JucePlugin_LV2URI="${NYVEL_LV2_URI}")
target_link_libraries(NyvelVeltrin
  PRIVATE nyvel_core ${NYVEL_JUCE_MODULES}
  PUBLIC juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)

# `cmake --install` puts each format where hosts look for it (per user by default).
set(NYVEL_VST3_DIR "$ENV{HOME}/.vst3" CACHE PATH "Where the VST3 bundle is installed")
set(NYVEL_LV2_DIR "$ENV{HOME}/.lv2" CACHE PATH "Where the LV2 bundle is installed")
set(NYVEL_APP_DIR "$ENV{HOME}/.local/bin" CACHE PATH "Where the standalone app is installed")
install(DIRECTORY "$<TARGET_GENEX_EVAL:NyvelVeltrin_VST3,$<TARGET_PROPERTY:NyvelVeltrin_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        DESTINATION "${NYVEL_VST3_DIR}" USE_SOURCE_PERMISSIONS)
install(DIRECTORY "$<TARGET_GENEX_EVAL:NyvelVeltrin_LV2,$<TARGET_PROPERTY:NyvelVeltrin_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
        DESTINATION "${NYVEL_LV2_DIR}" USE_SOURCE_PERMISSIONS)
install(PROGRAMS "$<TARGET_FILE:NyvelVeltrin_Standalone>"
        DESTINATION "${NYVEL_APP_DIR}")
