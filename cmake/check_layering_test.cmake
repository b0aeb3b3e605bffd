# Runs check_layering.cmake over small planted source trees and checks its verdict on each.
#   cmake -DWORK_DIR=<scratch folder> -P cmake/check_layering_test.cmake
if(NOT DEFINED WORK_DIR)
  message(FATAL_ERROR "check_layering_test: WORK_DIR is not set")
endif()
set(checker "${CMAKE_CURRENT_LIST_DIR}/check_layering.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
set(failures)

# plant(<case> <file> <line>...): writes the lines as one file of the case's tree.
function(plant name file)
  list(JOIN ARGN "\n" text)
  file(WRITE "${WORK_DIR}/${name}/${file}" "${text}\n")
endfunction()

# verdict(<case> PASS|FAIL [fragment...]): runs the checker over the case's tree; each
# fragment must appear in what it printed.
function(verdict name expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_ROOT=${WORK_DIR}/${name} -P "${checker}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(printed "${out}${err}")
  if(expected STREQUAL "PASS" AND NOT rc EQUAL 0)
    list(APPEND failures "${name}: refused a tree that keeps the order:\n${printed}")
  elseif(expected STREQUAL "FAIL" AND rc EQUAL 0)
    list(APPEND failures "${name}: accepted a tree that breaks the order:\n${printed}")
  endif()
  foreach(fragment IN LISTS ARGN)
    string(FIND "${printed}" "${fragment}" at)
    if(at EQUAL -1)
      list(APPEND failures "${name}: output lacks \"${fragment}\":\n${printed}")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Downward, same-layer, local, system and commented-out includes are all fine.
plant(clean util/text.h "#pragma once" "#include <string>")
plant(clean store/db.cpp "#include \"store/db.h\"" "#include \"util/text.h\"" "#include <sqlite3.h>")
plant(clean store/db.h "#pragma once" "#include \"local.h\"")
plant(clean gui/panels/list.cpp "#include \"app/commands.h\"" "#include \"gui/panels/list.h\"")
plant(clean app/commands.cpp "// #include \"gui/window.h\" would be wrong here" "#include \"pipeline/run.h\"")
verdict(clean PASS "keep the layer order")

# The bottom layer reaching for the top one.
plant(upward util/log.cpp "#include \"util/log.h\"" "#include \"gui/main_window.h\"")
plant(upward gui/main_window.h "#pragma once")
verdict(upward FAIL "util/log.cpp: util includes \"gui/main_window.h\" of gui, a layer above it"
        "1 include(s) against the layer order")

# One step up is as wrong as twelve; every offence is named, not only the first.
plant(one_step records/evidence.cpp "#include \"analysis/normalize.h\"")
plant(one_step pipeline/apply.cpp "#include \"calls/calls.h\"" "#include \"ops/backup.h\"")
verdict(one_step FAIL "records/evidence.cpp: records includes \"analysis/normalize.h\""
        "pipeline/apply.cpp: pipeline includes \"ops/backup.h\"" "2 include(s)")

# Other spellings of the same include.
plant(spellings store/a.cpp "#include <pipeline/run.h>")
plant(spellings sheets/b.h "  #  include   \"app/commands.h\"")
plant(spellings app/sub/c.cpp "#include \"gui/window.h\"")
verdict(spellings FAIL "store/a.cpp: store includes \"pipeline/run.h\"" "sheets/b.h: sheets includes \"app/commands.h\""
        "app/sub/c.cpp: app includes \"gui/window.h\"")

# Climbing out with ".." could reach anything; a folder outside the order has no place in it.
plant(escape analysis/risk.cpp "#include \"../util/utf8.h\"")
plant(escape widgets/button.cpp "#include \"util/utf8.h\"")
plant(escape main.cpp "#include \"app/commands.h\"")
verdict(escape FAIL "analysis/risk.cpp: includes \"../util/utf8.h\", which leaves its folder"
        "widgets/button.cpp: folder is not in the layer order" "main.cpp: folder is not in the layer order")

file(REMOVE_RECURSE "${WORK_DIR}")
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "check_layering_test: every planted tree judged as expected")
