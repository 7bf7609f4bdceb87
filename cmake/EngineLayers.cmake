# The engine's layers and the folders each may include from. A file of one
# layer that includes a folder not listed for it reaches upward (or across)
# and fails the build. Run as a script:
#   cmake -DENGINE_ROOT=<folder holding engine/> -P EngineLayers.cmake
#
#   repair   the driver: phases of a run, table assembly, catalogue recovery
#   export   SQLite/CSV export of a repaired database or DBF tables
#   output   writing recovered tables, relationships, system table copies
#   query    rebuilding saved queries
#   jet      reading Jet/ACE pages, definitions, rows, long values
#   db       the Jet database writer (it opens existing databases through
#            the jet layer's reader)
#   dbf      the DBF repair engine
#   core     values, text, errors, texts, options, run context, file access
set(JM_LAYER_core   core)
set(JM_LAYER_jet    core jet)
set(JM_LAYER_db     core jet db)
set(JM_LAYER_dbf    core dbf)
set(JM_LAYER_output core jet db output)
set(JM_LAYER_query  core jet db query)
set(JM_LAYER_repair core jet db output query repair)
set(JM_LAYER_export core jet db query dbf export)

function(jm_check_engine_layers root)
  get_filename_component(root "${root}" ABSOLUTE)
  file(GLOB_RECURSE sources RELATIVE ${root} ${root}/engine/*.h ${root}/engine/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "No engine sources under ${root}/engine")
  endif()
  set(faults)
  foreach(source IN LISTS sources)
    string(REGEX MATCH "^engine/([^/]+)/" _ ${source})
    set(layer ${CMAKE_MATCH_1})
    if(NOT DEFINED JM_LAYER_${layer})
      list(APPEND faults "${source}: folder engine/${layer} is no known layer")
      continue()
    endif()
    file(STRINGS ${root}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"engine/")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "\"engine/([^/\"]+)/" _ "${line}")
      set(target ${CMAKE_MATCH_1})
      list(FIND JM_LAYER_${layer} "${target}" allowed)
      if(allowed EQUAL -1)
        list(APPEND faults "${source}: ${layer} may not include engine/${target} (${line})")
      endif()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Engine layer rule broken:\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED ENGINE_ROOT)
  jm_check_engine_layers(${ENGINE_ROOT})
endif()
