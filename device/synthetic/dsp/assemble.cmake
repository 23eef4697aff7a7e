# Assembles the synthetic firmware's DSP sources with a56 and embeds a56's output in a C++ source:
#   cmake -DA56=<a56> -DSOURCES=<a|b> -DOUT=<file.cpp> -DWORK=<folder> -P assemble.cmake
# a56 reports errors in its listing and still exits 0, so the listing is checked.
set(body "// Generated from the DSP sources of device/synthetic/dsp; do not edit.\nnamespace virusLib::synthetic::dspSources\n{\n")
string(REPLACE "|" ";" SOURCES "${SOURCES}")
foreach(src ${SOURCES})
	get_filename_component(name ${src} NAME_WE)
	set(lod ${WORK}/${name}.lod)
	execute_process(COMMAND ${A56} -o ${lod} ${src} RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
	if(NOT rc EQUAL 0 OR NOT listing MATCHES "errors=0")
		message(FATAL_ERROR "a56 failed on ${src}:\n${errors}")
	endif()
	file(READ ${lod} text)
	string(APPEND body "\textern const char* const ${name}Lod;\n\tconst char* const ${name}Lod = R\"lod(${text})lod\";\n")
endforeach()
string(APPEND body "}\n")
file(WRITE ${OUT}.tmp "${body}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
