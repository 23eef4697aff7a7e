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

# qv_add_tests(<target> LABEL <subsystem> SOURCES <files...> [LIBS <libs...>])
# One GoogleTest executable; every test in it becomes a ctest test carrying the subsystem label.
function(qv_add_tests target)
	cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
	if(NOT ARG_LABEL)
		message(FATAL_ERROR "qv_add_tests(${target}) needs a LABEL naming its subsystem folder")
	endif()
	add_executable(${target} ${ARG_SOURCES})
	target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
	gtest_discover_tests(${target}
		PROPERTIES LABELS ${ARG_LABEL}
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
