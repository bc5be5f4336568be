# The engine: every module folder of the system, a static library of its
# own that sees the headers of its own folder and of the modules it is
# declared to use, and no others: an include the wrong way fails the build.
# The native build and the web page's include this with WALK13_ROOT set to
# the top of the tree.
set(WALK13_MODULES platform gfx scene sprite input timer music text app)
set(WALK13_USES_platform)
set(WALK13_USES_gfx platform)
set(WALK13_USES_sprite platform gfx)
set(WALK13_USES_scene platform gfx sprite)
set(WALK13_USES_input platform)
set(WALK13_USES_timer platform)
set(WALK13_USES_music platform timer)
set(WALK13_USES_text platform gfx sprite input)
set(WALK13_USES_app platform gfx sprite scene input timer music text)
foreach(module ${WALK13_MODULES})
  # module-include/NAME/NAME links to the folder, so that "NAME/file.h" is
  # found through this module's include path alone
  set(module_include ${CMAKE_BINARY_DIR}/module-include/${module})
  file(MAKE_DIRECTORY ${module_include})
  file(CREATE_LINK ${WALK13_ROOT}/${module} ${module_include}/${module} SYMBOLIC)
  file(GLOB module_sources CONFIGURE_DEPENDS ${WALK13_ROOT}/${module}/*.cpp)
  add_library(walk13_${module} STATIC ${module_sources})
  target_include_directories(walk13_${module} PUBLIC ${module_include})
  foreach(used ${WALK13_USES_${module}})
    target_link_libraries(walk13_${module} PUBLIC walk13_${used})
  endforeach()
endforeach()
# everything beside the engine (hosts, tools, tests, benchmarks) sees it whole
add_library(walk13_engine INTERFACE)
target_link_libraries(walk13_engine INTERFACE walk13_app)
target_include_directories(walk13_engine INTERFACE ${WALK13_ROOT})
