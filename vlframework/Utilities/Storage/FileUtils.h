// Folders and file names: make sure a folder exists, test for a file, make every level of a path, list a
// folder's files, clean a text for use as a file name, and a path's long form. Paths are wide, with '\'
// as separator. The functions keep no state.
#pragma once

#include <winerror.h>

#include "Utilities/Storage/IArray.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

// 1 when the path already is a folder, E_FAIL when it is a file; else every missing level is made: S_OK,
// or E_FAIL when the folder still does not exist.
HRESULT EnsureDirectory(const StringT<WCHAR, char>& path);
// True when the path exists and is not a folder.
bool FileExists(const StringT<WCHAR, char>& path);
// Makes every folder of the path ('\' or '/' separated), ignoring levels that exist. With lastIsFile
// the last component names a file and is not made. True when the folder (the path, or the part before its
// last separator) exists afterwards.
bool CreateDirectoryPath(const WCHAR* path, bool lastIsFile);
// Fills list with folder + '\' + name of every file (not folder) of the folder that matches the pattern
// ("*.ttf"), in the system's listing order; sub-folders are not entered. The count; E_NOTIMPL (list empty)
// when the folder is not an existing folder; E_FAIL when the listing stops on an error (what was listed
// stays in the list).
int EnumerateFiles(const StringT<WCHAR, char>& folder, const StringT<WCHAR, char>& pattern,
                   IArray<StringT<WCHAR, char>>& list);
// A copy with every character of \ / : * ? " < > | & ; , ^ ( ) replaced by '_'.
StringT<WCHAR, char> MakeValidFileName(const StringT<WCHAR, char>& text);
// The path's long form (at most 259 characters); the path unchanged when it has none (it does not exist,
// or its long form is longer).
StringT<WCHAR, char> GetLongPathString(const StringT<WCHAR, char>& path);

}  // namespace VL
