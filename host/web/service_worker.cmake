# Writes the service worker (sw.js) from its template: the site's files to
# keep, and a cache name made from their contents.
#   cmake -DSITE=DIR -DFILES=a;b;... -DTEMPLATE=sw.js -P service_worker.cmake
set(all "")
set(list "")
foreach(f ${FILES})
  file(SHA256 ${SITE}/${f} sum)
  string(APPEND all "${f} ${sum}\n")
  string(APPEND list "'${f}', ")
endforeach()
string(SHA256 version "${all}")
string(SUBSTRING ${version} 0 16 version)
set(WALK13_CACHE "walk13-${version}")
set(WALK13_FILES "${list}")
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
