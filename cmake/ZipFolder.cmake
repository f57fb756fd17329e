# Zips the files of FOLDER (relative to the working directory) into OUTPUT,
# in name order with one fixed time, so the same sources give the same
# archive byte for byte. Folders are not entries of their own (listing one
# would add its files a second time); unpacking makes them.
#   cmake -DFOLDER=<folder> -DOUTPUT=<file.zip> -P ZipFolder.cmake
file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${FOLDER}/*")
list(SORT entries)
get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
file(ARCHIVE_CREATE OUTPUT "${OUTPUT}.part" PATHS ${entries} FORMAT zip MTIME "2024-01-01 00:00:00")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
