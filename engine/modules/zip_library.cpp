// The module of the archive library: its entry points, for the archive statements (engine/zip_library.h).
#include "engine/zip_library.h"

#include "platform/module_entry.h"

namespace {

ZipLibrary library{
    &::zipOpen64,
    &::zipOpenNewFileInZip4_64,
    &::zipWriteInFileInZip,
    &::zipCloseFileInZip,
    &::zipCloseFileInZipRaw64,
    &::zipClose,
    &::fill_fopen64_filefunc,
    &::unzOpen2_64,
    &::unzGetGlobalInfo64,
    &::unzGoToFirstFile,
    &::unzGoToNextFile,
    &::unzGetCurrentFileInfo64,
    &::unzOpenCurrentFile,
    &::unzOpenCurrentFile2,
    &::unzReadCurrentFile,
    &::unzCloseCurrentFile,
    &::unzClose,
};

} // namespace

KOLV_MODULE_ENTRY(zip, ZipLibrary, library)
