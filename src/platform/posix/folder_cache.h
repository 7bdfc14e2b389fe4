// The folders a run walks, each opened once and kept as a descriptor, with what was found in
// them: one listing per folder for the names matched ignoring case, and the lstat() of each entry
// looked at. Every later lookup, open, creation, rename and deletion in a folder goes from its
// descriptor (fstatat, openat, renameat, unlinkat, mkdirat), so that a link put on the folder's
// path after the walk is never followed.
//
// What is found holds for one run: the run's own changes (made through the stand-in layer) keep it
// up to date. It is used again only once KeepImageLookupsForTheRun says that the image is the
// run's alone (the program's start); until then (the unit tests, which change images between
// calls) each lookup asks the folder's descriptor again and each folder below the root is opened
// again from its parent. A change made behind the layer's back is seen after ForgetImageLookups.
#pragma once

#include <string>
#include <sys/stat.h>
#include <vector>

// From now on what was found is used again, for the rest of the run on this image.
void KeepImageLookupsForTheRun();

// Forgets what was found and closes every kept descriptor but the root's.
void ForgetImageLookups();

// Makes descriptor (a folder opened by the caller, now owned here) the folder at host, the root
// from which the folders below it are opened, in place of any root before; everything kept before
// is let go.
void AdoptRootFolder(const std::string& host, int descriptor);

// The descriptor of the folder at host (an absolute path). A folder below an adopted root is
// opened from its parent's descriptor without following a link; any other from its host path.
// -1 with errno on failure. The descriptor stays owned here: never closed by the caller.
int FolderDescriptor(const std::string& host);

// The lstat() of name in the folder at host, looked at once per run. False with errno set when
// nothing is there (ENOENT) or it cannot be looked at.
bool StatInFolder(const std::string& folder, const std::string& name, struct stat& info);

// The entry of the folder equal to name ignoring ASCII case (the first in byte order when several
// do), from the folder's one listing. False when there is none or the folder cannot be read.
bool FindInFolder(const std::string& folder, const std::string& name, std::string& found);

// Every name in the folder ("." and ".." left out), from its one listing. False with errno set
// when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names);

// The run made or changed the entry name of the folder: it is listed, and looked at again when
// next asked.
void NoteEntryChanged(const std::string& folder, const std::string& name);
// The run removed the entry name of the folder; a folder of that name is forgotten with what was
// kept below it.
void NoteEntryRemoved(const std::string& folder, const std::string& name);

// The descriptor kept open for appending to the file at host (the log, appended line by line), or
// -1 when none is kept. The cache owns it (the caller writes through it and never closes it) and
// keeps it until the entry changes otherwise or is removed.
int KeptAppendDescriptor(const std::string& host);
// Keeps a duplicate of descriptor for later appends to the file at host.
void KeepAppendDescriptor(const std::string& host, int descriptor);

// The folder of host (an absolute path with at least one component) and the last component.
void SplitHostPath(const std::string& host, std::string& folder, std::string& name);
