# qv_add_vst2_plugin(<target> NAME <shown name> PLUGIN_CODE <4 chars> MANUFACTURER <name>
#                    MANUFACTURER_CODE <4 chars> SOURCES <files...> [LIBS <libs...>]
#                    [IS_SYNTH] [MIDI_INPUT] [MIDI_OUTPUT] [KEYBOARD_FOCUS] [DESCRIPTION <text>])
# A plug-in shared object in the VST 2.4 binary interface, built from JUCE's wrapper over qvJuce.
# The sources provide juce::createPluginFilter(). The declarations come from Debian's fst-dev
# through the two-file shim in cmake/vst2shim (no SDK), which adds the VST 2.4 numbers fst lacks.
# The object exports exactly VSTPluginMain and main: visibility flags alone leave std:: template
# instances and a GNU_UNIQUE symbol that keeps the object loaded after dlclose.
set(QV_VST2_SHIM_DIR ${CMAKE_CURRENT_LIST_DIR}/vst2shim)
set(QV_PLUGIN_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/pluginExports.map)
find_path(QV_FST_INCLUDE_DIR pluginterfaces/fst/fst.h REQUIRED)
if(NOT TARGET juce_vst2_sdk)
	juce_set_vst2_sdk_path(${QV_VST2_SHIM_DIR})
	target_include_directories(juce_vst2_sdk INTERFACE ${QV_FST_INCLUDE_DIR})
endif()

# The numbers check: every name JUCE's wrapper takes from Vst2:: that fst leaves unnumbered
# (FST_*_UNKNOWN, a placeholder of 100000 + its line) or sets to 0 (FST_FLAG_UNKNOWN) must carry
# its VST 2.4 value from the shim, else the plug-in does not build. The lists come from fst's
# header and the wrapper's sources as installed, so a name the shim misses, in this or a later
# fst or JUCE, stops the build instead of reaching a host.
set(QV_VST2_WRAPPER_SOURCES
	${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST/juce_VST_Wrapper.cpp
	${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VSTCommon.h
	${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VSTMidiEventList.h)
function(qv_write_vst2_numbers_check output)
	file(READ ${QV_FST_INCLUDE_DIR}/pluginterfaces/fst/fst.h fstHeader)
	set(unnumbered "")
	foreach(kind HOST_OPCODE:audioMaster EFFECT_OPCODE:eff EFFECT_CATEGORY:kPlugCateg SPEAKER:kSpeaker CONSTANT:kVst)
		string(REPLACE ":" ";" kind "${kind}")
		list(GET kind 0 macro)
		list(GET kind 1 prefix)
		string(REGEX MATCHALL "FST_${macro}_UNKNOWN\\( *[A-Za-z0-9_]+ *\\)" uses "${fstHeader}")
		foreach(use ${uses})
			string(REGEX REPLACE ".*\\( *([A-Za-z0-9_]+) *\\)" "${prefix}\\1" name "${use}")
			list(APPEND unnumbered ${name})
		endforeach()
	endforeach()
	set(zeroFlags "")
	string(REGEX MATCHALL "FST_FLAG_UNKNOWN\\( *[A-Za-z0-9_]+ *\\)" uses "${fstHeader}")
	foreach(use ${uses})
		string(REGEX REPLACE ".*\\( *([A-Za-z0-9_]+) *\\)" "kVst\\1" name "${use}")
		list(APPEND zeroFlags ${name})
	endforeach()
	# 0 is this one's value in the interface too
	list(REMOVE_ITEM zeroFlags kVstAutomationUnsupported)

	set(wrapperNames "")
	foreach(source ${QV_VST2_WRAPPER_SOURCES})
		file(READ ${source} text)
		string(REGEX MATCHALL "Vst2::[A-Za-z0-9_]+" uses "${text}")
		foreach(use ${uses})
			string(REPLACE "Vst2::" "" name "${use}")
			list(APPEND wrapperNames ${name})
		endforeach()
	endforeach()
	list(REMOVE_DUPLICATES wrapperNames)
	list(LENGTH unnumbered unnumberedCount)
	if(unnumberedCount EQUAL 0 OR NOT wrapperNames)
		message(FATAL_ERROR "The VST2 numbers check found no names in fst.h or in JUCE's wrapper")
	endif()

	set(text "// Written by cmake/Vst2Plugin.cmake: the names JUCE's VST2 wrapper uses that fst-dev leaves\n")
	string(APPEND text "// unnumbered or sets to 0, each with its VST 2.4 value from the shim\n")
	string(APPEND text "namespace Vst2\n{\n#include \"pluginterfaces/vst2.x/aeffect.h\"\n#include \"pluginterfaces/vst2.x/aeffectx.h\"\n}\n\n")
	set(checked 0)
	foreach(name ${wrapperNames})
		if(name IN_LIST unnumbered)
			string(APPEND text "static_assert(static_cast<long>(Vst2::${name}) < 100000, \"${name} is still fst-dev's placeholder: give it its VST 2.4 number in cmake/vst2shim\");\n")
			math(EXPR checked "${checked} + 1")
		elseif(name IN_LIST zeroFlags)
			string(APPEND text "static_assert(Vst2::${name} != 0, \"${name} is still fst-dev's 0: give it its VST 2.4 value in cmake/vst2shim\");\n")
			math(EXPR checked "${checked} + 1")
		endif()
	endforeach()
	file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
	set(QV_VST2_NUMBERS_CHECKED ${checked} PARENT_SCOPE)
endfunction()
set(QV_VST2_NUMBERS_CHECK ${CMAKE_BINARY_DIR}/generated/vst2NumbersCheck.cpp)
qv_write_vst2_numbers_check(${QV_VST2_NUMBERS_CHECK})
message(STATUS "VST2 numbers check: ${QV_VST2_NUMBERS_CHECKED} names of JUCE's wrapper")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
	${QV_FST_INCLUDE_DIR}/pluginterfaces/fst/fst.h ${QV_VST2_WRAPPER_SOURCES})

function(qv_add_vst2_plugin target)
	cmake_parse_arguments(ARG "IS_SYNTH;MIDI_INPUT;MIDI_OUTPUT;KEYBOARD_FOCUS"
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
	set(keyboardFocus 0)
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
	# the editor asks the host for the keyboard (the answer to effKeysRequired)
	if(ARG_KEYBOARD_FOCUS)
		set(keyboardFocus 1)
	endif()
	math(EXPR versionCode "(${PROJECT_VERSION_MAJOR} << 16) + (${PROJECT_VERSION_MINOR} << 8) + ${PROJECT_VERSION_PATCH}" OUTPUT_FORMAT HEXADECIMAL)

	add_library(${target} MODULE ${ARG_SOURCES}
		${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST2.cpp
		${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_utils.cpp
		${QV_VST2_NUMBERS_CHECK})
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
		JucePlugin_EditorRequiresKeyboardFocus=${keyboardFocus}
		JucePlugin_Version=${PROJECT_VERSION}
		JucePlugin_VersionString="${PROJECT_VERSION}"
		JucePlugin_VersionCode=${versionCode})
	# JUCE's wrapper is not ours to keep warning-free; the target's own sources are
	set_source_files_properties(
		${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST2.cpp
		${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_utils.cpp
		TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -w)
	# fst's header carries #warning lines, which no pragma silences
	set_source_files_properties(${QV_VST2_NUMBERS_CHECK} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -Wno-cpp)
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
