# qv_add_vst2_plugin(<target> NAME <shown name> PLUGIN_CODE <4 chars> MANUFACTURER <name>
#                    MANUFACTURER_CODE <4 chars> SOURCES <files...> [LIBS <libs...>]
#                    [IS_SYNTH] [MIDI_INPUT] [MIDI_OUTPUT] [DESCRIPTION <text>])
# A plug-in shared object in the VST 2.4 binary interface, built from JUCE's wrapper over qvJuce.
# The sources provide juce::createPluginFilter(). The declarations come from Debian's fst-dev
# through the two-file shim in cmake/vst2shim (no SDK). The object exports exactly VSTPluginMain
# and main: visibility flags alone leave std:: template instances and a GNU_UNIQUE symbol that
# keeps the object loaded after dlclose.
set(QV_VST2_SHIM_DIR ${CMAKE_CURRENT_LIST_DIR}/vst2shim)
set(QV_PLUGIN_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/pluginExports.map)
find_path(QV_FST_INCLUDE_DIR pluginterfaces/fst/fst.h REQUIRED)
if(NOT TARGET juce_vst2_sdk)
	juce_set_vst2_sdk_path(${QV_VST2_SHIM_DIR})
	target_include_directories(juce_vst2_sdk INTERFACE ${QV_FST_INCLUDE_DIR})
endif()

function(qv_add_vst2_plugin target)
	cmake_parse_arguments(ARG "IS_SYNTH;MIDI_INPUT;MIDI_OUTPUT"
		"NAME;PLUGIN_CODE;MANUFACTURER;MANUFACTURER_CODE;DESCRIPTION" "SOURCES;LIBS" ${ARGN})
	foreach(required NAME PLUGIN_CODE MANUFACTURER MANUFACTURER_CODE SOURCES)
		if(NOT ARG_${required})
			message(FATAL_ERROR "qv_add_vst2_plugin(${target}) needs ${required}")
		endif()
	endforeach()
	foreach(code PLUGIN_CODE MANUFACTURER_CODE)
		string(LENGTH "${ARG_${code}}" length)
		if(NOT length EQUAL 4)
			message(FATAL_ERROR "qv_add_vst2_plugin(${target}): ${code} must have four characters")
		endif()
		string(HEX "${ARG_${code}}" hex_${code})
	endforeach()
	if(NOT ARG_DESCRIPTION)
		set(ARG_DESCRIPTION "${ARG_NAME}")
	endif()
	set(isSynth 0)
	set(midiIn 0)
	set(midiOut 0)
	set(category kPlugCategEffect)
	if(ARG_IS_SYNTH)
		set(isSynth 1)
		set(category kPlugCategSynth)
	endif()
	if(ARG_MIDI_INPUT)
		set(midiIn 1)
	endif()
	if(ARG_MIDI_OUTPUT)
		set(midiOut 1)
	endif()
	math(EXPR versionCode "(${PROJECT_VERSION_MAJOR} << 16) + (${PROJECT_VERSION_MINOR} << 8) + ${PROJECT_VERSION_PATCH}" OUTPUT_FORMAT HEXADECIMAL)

	add_library(${target} MODULE ${ARG_SOURCES}
		${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST2.cpp
		${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_utils.cpp)
	target_link_libraries(${target} PRIVATE ${ARG_LIBS} qvJuce juce_vst2_sdk)
	target_compile_definitions(${target} PRIVATE
		JucePlugin_Build_VST=1
		JucePlugin_Build_VST3=0
		JucePlugin_Build_AU=0
		JucePlugin_Build_AUv3=0
		JucePlugin_Build_AAX=0
		JucePlugin_Build_RTAS=0
		JucePlugin_Build_LV2=0
		JucePlugin_Build_Standalone=0
		JucePlugin_Build_Unity=0
		JucePlugin_Enable_ARA=0
		JUCE_VST3_CAN_REPLACE_VST2=0
		JUCE_SHARED_CODE=0
		JucePlugin_Name="${ARG_NAME}"
		JucePlugin_Desc="${ARG_DESCRIPTION}"
		JucePlugin_Manufacturer="${ARG_MANUFACTURER}"
		JucePlugin_ManufacturerWebsite=""
		JucePlugin_ManufacturerEmail=""
		JucePlugin_ManufacturerCode=0x${hex_MANUFACTURER_CODE}
		JucePlugin_PluginCode=0x${hex_PLUGIN_CODE}
		JucePlugin_VSTUniqueID=JucePlugin_PluginCode
		JucePlugin_VSTCategory=${category}
		JucePlugin_IsSynth=${isSynth}
		JucePlugin_IsMidiEffect=0
		JucePlugin_WantsMidiInput=${midiIn}
		JucePlugin_ProducesMidiOutput=${midiOut}
		JucePlugin_VSTNumMidiInputs=16
		JucePlugin_VSTNumMidiOutputs=16
		JucePlugin_EditorRequiresKeyboardFocus=0
		JucePlugin_Version=${PROJECT_VERSION}
		JucePlugin_VersionString="${PROJECT_VERSION}"
		JucePlugin_VersionCode=${versionCode})
	# JUCE's wrapper is not ours to keep warning-free; the target's own sources are
	set_source_files_properties(
		${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST2.cpp
		${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_utils.cpp
		TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -w)
	target_link_options(${target} PRIVATE
		-Wl,--version-script=${QV_PLUGIN_EXPORTS_MAP}
		-Wl,--no-undefined)
	set_target_properties(${target} PROPERTIES
		PREFIX ""
		OUTPUT_NAME "${ARG_NAME}"
		POSITION_INDEPENDENT_CODE ON
		CXX_VISIBILITY_PRESET hidden
		C_VISIBILITY_PRESET hidden
		VISIBILITY_INLINES_HIDDEN ON
		LINK_DEPENDS ${QV_PLUGIN_EXPORTS_MAP})
endfunction()
