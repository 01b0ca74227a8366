// Found-files trees made by hand for the desktop program's tests: records as
// a file system's reader leaves them, volumes, folders and deleted files
// appended under a parent, and the small sample tree the browser and model
// tests share.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

#include "common/filetime.h"
#include "common/text.h"
#include "model/file_node.h"
#include "model/file_properties.h"
#include "model/results_root.h"

namespace testtree {

// A record with a name and attributes, its file-system fields valid.
inline CMyFileProperties* Record(std::u16string_view name, uint16_t attributes) {
  auto* p = new CMyFileProperties();
  p->SetName(name);
  p->SetAttributes(attributes);
  p->SetValidFields(FIELDS_FILE_SYSTEM);
  return p;
}

// The record of a node, to set more of it.
inline CMyFileProperties* Props(const CFileNode* node) {
  return static_cast<CMyFileProperties*>(node->GetProperties());
}

// A volume appended to the made-up root.
inline CFileSystemNode* Volume(CFileNode* root, std::u16string_view name) {
  auto* node = new CFileSystemNode(Record(name, ATTR_DIRECTORY));
  root->AppendChild(node);
  return node;
}

inline CFileNode* Folder(CFileNode* parent, std::u16string_view name) {
  auto* node = new CFileNode(Record(name, ATTR_DIRECTORY));
  parent->AppendChild(node);
  return node;
}

// A deleted file of `size` bytes with the archive bit and `attributes`.
inline CFileNode* File(CFileNode* parent, std::u16string_view name, uint64_t size, uint16_t attributes = 0) {
  CMyFileProperties* p = Record(name, static_cast<uint16_t>(ATTR_ARCHIVE | attributes));
  p->SetSize(size);
  p->SetState(ENTRY_DELETED);
  auto* node = new CFileNode(p);
  parent->AppendChild(node);
  return node;
}

// `node` with its modification time set to `modified` as stored, whatever
// the machine's time zone.
inline CFileNode* Modified(CFileNode* node, filetime::Civil modified) {
  Props(node)->SetModificationTime(*filetime::FromCivil(modified));
  return node;
}

// Root
//   Vol/
//     Docs/        a.txt 100, b.doc 200 (compressed), Sub/ c.txt 300 (encrypted, partly overwritten)
//     Empty/
//     y.jpg 10, z.bin 50
// Every file intact but c.txt, modified 2021-03-04 05:06:08.
struct SampleTree {
  FileTreePtr<> root{BuildRootFileNode()};
  CFileNode *vol, *docs, *sub, *empty, *a, *b, *c, *y, *z;

  SampleTree() {
    auto file = [](CFileNode* parent, std::u16string_view name, uint64_t size, uint16_t attributes = 0,
                   FileCondition condition = FileCondition::kIntact) {
      CFileNode* node = Modified(File(parent, name, size, attributes), {2021, 3, 4, 5, 6, 8, 0});
      Props(node)->SetCondition(condition);
      return node;
    };
    vol = Folder(root.get(), u"Vol");
    docs = Folder(vol, u"Docs");
    empty = Folder(vol, u"Empty");
    z = file(vol, u"z.bin", 50);
    y = file(vol, u"y.jpg", 10);
    a = file(docs, u"a.txt", 100);
    b = file(docs, u"b.doc", 200, ATTR_COMPRESSED);
    sub = Folder(docs, u"Sub");
    c = file(sub, u"c.txt", 300, ATTR_ENCRYPTED, FileCondition::kPartlyOverwritten);
    root->RecountStats();
  }
};

// The names of every file of a tree, folders left out, in no set order.
inline QStringList FileNames(CFileNode* root) {
  QStringList names;
  std::vector<CFileNode*> stack{root};
  while (!stack.empty()) {
    CFileNode* node = stack.back();
    stack.pop_back();
    for (CFileNode* c = node->FirstChild(); c; c = c->NextSibling()) {
      if (const IFileProperties* p = c->GetProperties(); p && !IsFolder(*p))
        names << QString::fromStdString(text::ToUtf8(NameOf(*p)));
      stack.push_back(c);
    }
  }
  return names;
}

}  // namespace testtree
