# Builds the page into DIST with npm, or copies an earlier build of the same inputs from CACHE.
# The page's output depends only on its sources, its locked packages and qwebchannel.js, so a
# build of a given set of them is kept under a hash of their contents and reused by every later
# build tree on this machine (a fresh clone, another checkout). CACHE empty: always build.
# -DSRC=<pages/> -DDIST=<output folder> -DQWEBCHANNEL_JS=<file> -DNPM=<npm> -DCACHE=<folder or "">
file(GLOB_RECURSE inputs RELATIVE ${SRC} ${SRC}/src/*)
list(SORT inputs)
list(PREPEND inputs package.json package-lock.json index.html vite.config.js)
set(manifest "")
foreach(f ${inputs})
  file(SHA256 ${SRC}/${f} h)
  string(APPEND manifest "${f} ${h}\n")
endforeach()
file(SHA256 ${QWEBCHANNEL_JS} h)
string(APPEND manifest "qwebchannel.js ${h}\n")
string(SHA256 key "${manifest}")

set(kept "")
if(CACHE)
  set(kept ${CACHE}/${key})
endif()
if(kept AND EXISTS ${kept}/complete)
  message(STATUS "The page is unchanged since an earlier build: copying it from ${kept}")
  file(REMOVE_RECURSE ${DIST})
  file(COPY ${kept}/dist/ DESTINATION ${DIST})
  return()
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TAV_PAGES_OUT=${DIST} TAV_QWEBCHANNEL_JS=${QWEBCHANNEL_JS}
          ${NPM} run build --prefix ${SRC}
  WORKING_DIRECTORY ${SRC} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Building the page failed (${rc})")
endif()

if(kept)
  # Written aside and renamed, so a build stopped half-way leaves nothing that looks complete.
  string(RANDOM LENGTH 8 tag)
  set(part ${CACHE}/${key}.${tag}.part)
  file(REMOVE_RECURSE ${part})
  file(COPY ${DIST}/ DESTINATION ${part}/dist)
  file(WRITE ${part}/complete "${manifest}")
  file(REMOVE_RECURSE ${kept})
  file(RENAME ${part} ${kept} RESULT moved)
  if(NOT moved STREQUAL "0")
    file(REMOVE_RECURSE ${part}) # another build stored the same page meanwhile
  endif()
  # Keep the newest few builds only.
  file(GLOB older LIST_DIRECTORIES true ${CACHE}/*)
  list(LENGTH older count)
  if(count GREATER 8)
    execute_process(COMMAND ls -1dt ${older} OUTPUT_VARIABLE newest_first)
    string(REPLACE "\n" ";" newest_first "${newest_first}")
    list(SUBLIST newest_first 8 -1 stale)
    foreach(d ${stale})
      if(d)
        file(REMOVE_RECURSE ${d})
      endif()
    endforeach()
  endif()
endif()
