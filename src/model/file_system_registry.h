// One descriptor per file system: how it is recognised, how a deep scan
// looks for it, how an existing volume of it is read, and how content only
// its own records know is read. Each file-system module offers one
// descriptor; the core registers the whole list at start-up, so adding a
// file system is one new module and one line in that list.
#pragma once

#include <memory>
#include <vector>

#include "common/file_system_type.h"
#include "storage/fs_probe.h"

class CFileSystemNode;
class IDIRBuildCallback;
class IFileContentReader;
class IFileSystemSearchController;
class IStorageDev;

struct FileSystemDescriptor {
  const char* name = "";                // for the log
  std::vector<FileSystemType> types;    // the types it reads and its scanner builds
  // Recognition of a boot sector in the volume listing; tests run in
  // ascending order. Null: nothing to recognise.
  int probeOrder = 0;
  FileSystemProbeFn probe = nullptr;
  // The scanner of a deep scan (a SCANNER_* kind); null: none.
  int scannerKind = -1;
  std::unique_ptr<IFileSystemSearchController> (*makeScanner)() = nullptr;
  // Reads the existing volume whose boot sector is sector 0 of `volume`,
  // synchronously on the calling thread; the whole tree (live and deleted
  // records), or null when nothing usable was found or the callback
  // cancelled. The caller owns the tree. Null: no such reader.
  CFileSystemNode* (*readExistingVolume)(IStorageDev* volume, FileSystemType type,
                                         IDIRBuildCallback* callback) = nullptr;
  // Resident data and $EFS streams of the file system's own records; null:
  // it has none. Not owned; lives as long as the program.
  const IFileContentReader* contentReader = nullptr;
};

// Registers a descriptor (kept by pointer: it must outlive every use). A
// descriptor with the same name replaces the earlier one, so registering
// twice does no harm. Its probe joins the volume listing's recognition tests.
// Call at start-up, before any listing, scan or save.
void RegisterFileSystem(const FileSystemDescriptor* descriptor);
// Removes the descriptor registered under that name (tests); its probe stays.
void UnregisterFileSystem(const char* name);

// The descriptor that reads `type`; null when none is registered.
const FileSystemDescriptor* FindFileSystem(FileSystemType type);
// The descriptor whose scanner is of that kind; null when none.
const FileSystemDescriptor* FindScannerOfKind(int scannerKind);
// The content reader for the file system a node belongs to; null when none.
const IFileContentReader* FindContentReader(FileSystemType type);
