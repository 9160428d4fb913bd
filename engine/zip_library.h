// The archive library (minizip) behind the archive statements. It is reached through a module of its own
// (libkolv_zip.so, platform/module.h), so only a run that uses an archive loads it: the other runs do not
// pay the dynamic loader's work for it at start.
#pragma once

#include <minizip/unzip.h>
#include <minizip/zip.h>

// The library's entry points the archive statements use, under their own names.
struct ZipLibrary {
    decltype(&::zipOpen64) zipOpen64;
    decltype(&::zipOpenNewFileInZip4_64) zipOpenNewFileInZip4_64;
    decltype(&::zipWriteInFileInZip) zipWriteInFileInZip;
    decltype(&::zipCloseFileInZip) zipCloseFileInZip;
    decltype(&::zipCloseFileInZipRaw64) zipCloseFileInZipRaw64;
    decltype(&::zipClose) zipClose;
    decltype(&::fill_fopen64_filefunc) fill_fopen64_filefunc;
    decltype(&::unzOpen2_64) unzOpen2_64;
    decltype(&::unzGetGlobalInfo64) unzGetGlobalInfo64;
    decltype(&::unzGoToFirstFile) unzGoToFirstFile;
    decltype(&::unzGoToNextFile) unzGoToNextFile;
    decltype(&::unzGetCurrentFileInfo64) unzGetCurrentFileInfo64;
    decltype(&::unzOpenCurrentFile) unzOpenCurrentFile;
    decltype(&::unzOpenCurrentFile2) unzOpenCurrentFile2;
    decltype(&::unzReadCurrentFile) unzReadCurrentFile;
    decltype(&::unzCloseCurrentFile) unzCloseCurrentFile;
    decltype(&::unzClose) unzClose;
};
