#include "common/texts.h"

#include <mutex>

namespace {

std::mutex g_lock;
std::map<int, std::string> g_translation;

}  // namespace

const std::map<int, std::string>& EnglishTexts() {
  static const std::map<int, std::string> kTable = {
      {103, "Back to the previous step."},
      {104, "Continue to the next step."},
      {106, "No files found"},
      {185, "Do you want to stop scanning?"},
      {186, "Scanning in progress"},
      {187, "Cancelling..."},
      {190, "Are you sure you want to leave this interface? You'll need to do the scan again. "},
      {194, "Aborting..."},
      {195, "Recovering..."},
      {196, "Failed to recover this file."},
      {200, "Search files"},
      {201, "No files found matching your criteria."},
      {204, "(All Files)"},
      {205, "File"},
      {206, "Unknown Type Name"},
      {207, ".00(All Files)"},
      {209, "Root"},
      {214, "Program requires Windows!"},
      {216, "m_pMainWnd->Create Fail"},
      {217, "Encrypted file must be recovered on an NTFS partition,\nplease assign it to other drives."},
      {256, "The file system of the destination volume is FAT, \n FAT format can't support single file larger than 4GB, \nPlease save on the NTFS volume or other volumes that support single file larger than 4GB."},
      {257, "The free space is not enough, please select other drives!"},
      {280, "The file system cannot be recognized."},
      {281, "Volume"},
      {284, "Capacity"},
      {285, "Information"},
      {305, "Save is cancelled."},
      {307, "%d files have already been recovered."},
      {308, "Total recovered size %s."},
      {309, "Files are saved in: "},
      {310, "Program should be running under Windows 2000/XP/2003/VISTA/7/8!"},
      {311, "This program is already running!"},
      {312, "Required Space: %s     Free Space:%s     Total Space:%s"},
      {313, "You have %s selected in %d files"},
      {314, "Next"},
      {315, "Back"},
      {318, "Calculating..."},
      {323, "Quit Saving?"},
      {324, "(Anywhere)"},
      {328, "The destination path you have selected is on the source partition/disk. We strongly suggest you use another drive.\n Do you want to continue?"},
      {329, "Recover completed!"},
      {332, "You must have administrator rights to run this program."},
      {384, "SCAN"},
      {385, "Search for newly connected device"},
      {386, "Operation"},
      {387, "Please unlock this BitLocker drive and then click the \"Refresh\" button before scanning."},
      {400, "Deep Scan"},
      {401, "Perform a deep scan for more possible files."},
      {402, "; perform a  <Hyperlink>deep scan</Hyperlink> for more possible files."},
      {507, "Undelete"},
      {1601, "Reading partition information..."},
      {1602, "Building FAT directory tree..."},
      {1604, "Building files to directory..."},
      {1607, "Reading FAT partition parameters..."},
      {1608, "LOST DIR"},
      {1610, "Get NTFS file properties..."},
      {1702, "Building NTFS directory tree..."},
      {1703, "Reading NTFS meta information..."},
      {1705, "LostFiles"},
  };
  return kTable;
}

void SetTranslation(std::map<int, std::string> table) {
  std::lock_guard<std::mutex> g(g_lock);
  g_translation = std::move(table);
}

std::string LoadText(int id) {
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_translation.find(id);
    if (it != g_translation.end()) return it->second;
  }
  const auto& en = EnglishTexts();
  auto it = en.find(id);
  return it == en.end() ? std::string() : it->second;
}
