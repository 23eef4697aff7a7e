# Build helpers shared by every subsystem folder.

function(qv_apply_sanitizer)
	if(QV_SANITIZER STREQUAL "address")
		add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
		add_link_options(-fsanitize=address,undefined)
	elseif(QV_SANITIZER STREQUAL "thread")
		add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
		add_link_options(-fsanitize=thread)
	elseif(NOT QV_SANITIZER STREQUAL "")
		message(FATAL_ERROR "QV_SANITIZER must be empty, address or thread, not '${QV_SANITIZER}'")
	endif()
endfunction()

# qv_add_tests(<target> LABEL <subsystem> SOURCES <files...> [LIBS <libs...>] [RESOURCE_LOCK <name>])
# One GoogleTest executable; every test in it becomes a ctest test carrying the subsystem label.
# Tests sharing a RESOURCE_LOCK never run at the same time (the ones that start an X server).
function(qv_add_tests target)
	cmake_parse_arguments(ARG "" "LABEL;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
	if(NOT ARG_LABEL)
		message(FATAL_ERROR "qv_add_tests(${target}) needs a LABEL naming its subsystem folder")
	endif()
	add_executable(${target} ${ARG_SOURCES})
	target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
	set(properties LABELS ${ARG_LABEL})
	if(ARG_RESOURCE_LOCK)
		list(APPEND properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
	endif()
	gtest_discover_tests(${target}
		PROPERTIES ${properties}
		DISCOVERY_TIMEOUT 120
		WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# qv_add_benchmark(<target> SOURCES <files...> [LIBS <libs...>])
# A Google Benchmark program; the "benchmarks" target builds them all, scripts/main.sh runs them.
function(qv_add_benchmark target)
	cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
	add_executable(${target} ${ARG_SOURCES})
	target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
	set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
	add_dependencies(benchmarks ${target})
endfunction()

# qv_add_test_folder(<prefix> LABEL <subsystem> [LIBS <libs...>])
# Every tests/*Test.cpp of the calling folder becomes its own test program <prefix>_<file>, so a
# subsystem's test files build and fail independently. Shared fixtures in tests/support/ become one
# static library linked into each of them.
function(qv_add_test_folder prefix)
	cmake_parse_arguments(ARG "" "LABEL" "LIBS" ${ARGN})
	file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
	set(libs ${ARG_LIBS})
	if(support)
		add_library(${prefix}TestSupport STATIC ${support})
		target_link_libraries(${prefix}TestSupport PUBLIC ${ARG_LIBS} GTest::gtest GTest::gmock)
		set(libs ${prefix}TestSupport ${ARG_LIBS})
	endif()
	file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*Test.cpp)
	foreach(src ${tests})
		get_filename_component(name ${src} NAME_WE)
		qv_add_tests(${prefix}_${name} LABEL ${ARG_LABEL} SOURCES ${src} LIBS ${libs})
	endforeach()
	file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
	foreach(src ${benches})
		get_filename_component(name ${src} NAME_WE)
		qv_add_benchmark(${prefix}_${name} SOURCES ${src} LIBS ${libs})
	endforeach()
endfunction()

# qv_add_library(<target> <globbed sources...>): a static library that also exists while its
# folder is still empty, so the subsystems that link it configure from the first day.
function(qv_add_library target)
	set(sources ${ARGN})
	list(FILTER sources INCLUDE REGEX "\\.cpp$")
	if(NOT sources)
		file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp "")
		set(sources ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
	endif()
	add_library(${target} STATIC ${sources})
endfunction()

# qv_add_fuzz_entries(<entry library> ENTRIES <names...> [INSTRUMENT <libraries...>])
# The fuzz entries of a folder above the device (base/fuzzEntry.h): with -DQV_LIBFUZZER=ON (clang)
# one libFuzzer program fuzz_<name> per entry, with the entry library and the listed libraries
# compiled for coverage.
function(qv_add_fuzz_entries lib)
	cmake_parse_arguments(ARG "" "" "ENTRIES;INSTRUMENT" ${ARGN})
	if(NOT QV_LIBFUZZER)
		return()
	endif()
	foreach(target ${lib} ${ARG_INSTRUMENT})
		target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
	endforeach()
	foreach(entry ${ARG_ENTRIES})
		add_executable(fuzz_${entry} ${PROJECT_SOURCE_DIR}/base/fuzz/libFuzzerEntry.cpp)
		target_compile_definitions(fuzz_${entry} PRIVATE QV_FUZZ_ENTRY="${entry}")
		target_compile_options(fuzz_${entry} PRIVATE -fsanitize=fuzzer)
		target_link_options(fuzz_${entry} PRIVATE -fsanitize=fuzzer)
		target_link_libraries(fuzz_${entry} PRIVATE ${lib})
	endforeach()
endfunction()
