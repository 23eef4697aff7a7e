# JUCE from Debian's juce-modules-source, compiled once into one static library, qvJuce. Every
# target that uses JUCE links qvJuce; its module sources are compiled nowhere else. The library is
# position independent, so it links into the plug-in's shared object as well as into tests and tools.
find_package(JUCE 7.0.5 CONFIG REQUIRED)

set(QV_JUCE_MODULES
	juce_core
	juce_events
	juce_data_structures
	juce_cryptography
	juce_graphics
	juce_gui_basics
	juce_gui_extra
	juce_audio_basics
	juce_audio_devices
	juce_audio_processors
)

add_library(qvJuce STATIC)
foreach(module ${QV_JUCE_MODULES})
	target_link_libraries(qvJuce PRIVATE juce::${module})
endforeach()
# Debian's JUCE decodes images with the system's libpng and libjpeg
target_link_libraries(qvJuce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

target_compile_definitions(qvJuce PUBLIC
	JUCE_WEB_BROWSER=0
	JUCE_USE_CURL=0
	JUCE_DISPLAY_SPLASH_SCREEN=0
	JUCE_STANDALONE_APPLICATION=0
	# the plug-in hosts nothing and reads no audio files
	JUCE_PLUGINHOST_VST=0
	JUCE_PLUGINHOST_VST3=0
	JUCE_PLUGINHOST_LADSPA=0
	JUCE_PLUGINHOST_LV2=0
	JUCE_PLUGINHOST_AU=0
	JUCE_USE_FLAC=0
	JUCE_USE_OGGVORBIS=0
	JUCE_MODAL_LOOPS_PERMITTED=1
)

# The modules' include folders and definitions (JUCE_MODULE_AVAILABLE_*, JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED,
# the debug/release defines) reach every user; the module sources do not.
target_include_directories(qvJuce SYSTEM INTERFACE $<TARGET_PROPERTY:qvJuce,INCLUDE_DIRECTORIES>)
target_compile_definitions(qvJuce INTERFACE $<TARGET_PROPERTY:qvJuce,COMPILE_DEFINITIONS>)

set_target_properties(qvJuce PROPERTIES
	POSITION_INDEPENDENT_CODE ON
	CXX_VISIBILITY_PRESET hidden
	C_VISIBILITY_PRESET hidden
	VISIBILITY_INLINES_HIDDEN ON)

# JUCE's own sources are not ours to keep warning-free
target_compile_options(qvJuce PRIVATE -w)

# JUCE's JSON reader gathers a number's digits in a signed 64-bit value before it checks the size,
# which overflows for 20 digits and more (a damaged description file, for example). Wrapping makes
# that defined; the callers then see a number of the wrong type and report it.
target_compile_options(qvJuce PRIVATE -fwrapv)
# JUCE's own code also trips UBSan's non-null check (memcpy of 0 bytes from an empty MemoryBlock,
# for one). Both checks are off for JUCE's sources only; every other check stays on everywhere.
if(QV_SANITIZER STREQUAL "address")
	target_compile_options(qvJuce PRIVATE -fno-sanitize=signed-integer-overflow,nonnull-attribute)
endif()
