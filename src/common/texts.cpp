/*
 * Answers numbered user-interface texts from one replaceable translation table and a built-in
 * English table. LoadText asks the translation first, under a mutex, then the English table, which
 * is built once and never changed. SetTranslation swaps the whole translation at once, so a lookup
 * sees either the old table or the new one, never a mix.
 */
#include "common/texts.h"

#include <mutex>

namespace {

// Guards only g_translation; the English table needs no lock because it is not changed after it is
// built.
std::mutex g_lock;
// Empty until SetTranslation is called; while empty, every lookup falls through to the English
// table.
std::map<int, std::string> g_translation;

}  // namespace

// The reference stays valid for the whole run of the program, since the table is a function-local
// static.
const std::map<int, std::string>& EnglishTexts() {
  // Built on the first call only; the language guarantees that this first initialisation is done
  // once even when several threads call at the same time. The numbers are sparse. Several texts
  // carry printf-style %d or %s markers or embedded newlines, so the caller formats them after the
  // lookup.
  static const std::map<int, std::string> kTable = {
      {103, "Back to the previous step."},
      {104, "Continue to the next step."},
      {106, "No files found"},
      {110, "3GP Multimedia file(.3gp)"},
      {111, "Audio Streaming Format file(.asf)"},
      {112, "AU file(.au)"},
      {113, "Audio Video Interleave file(.avi)"},
      {114, "Musical Instrument Digital Interface file(.mid)"},
      {115, "MOV Multimedia file(.mov)"},
      {116, "MP3 Music file(.mp3)"},
      {117, "MP4 Multimedia file(.mp4)"},
      {118, "ShockWave Flash file(.swf)"},
      {119, "WAVE Multimedia file(.wav)"},
      {121, "3d Studio Max file(.max)"},
      {123, "Adobe Illustrator file(.ai)"},
      {124, "Bitmap file(.bmp)"},
      {125, "COREL Draw file(.cdr)"},
      {127, "Corel Draw Vector Image file(.cmx)"},
      {128, "Canon Raw graphics file(.crw)"},
      {130, "AutoCAD Drawing file(.dwg)"},
      {131, "AutoCad DX File(.dxf)"},
      {132, "Enhanced Metafile(.emf)"},
      {133, "Encapsulated Postscript file(.eps)"},
      {134, "Freehand 10 file(.fh11)"},
      {135, "GIF graphics file(.gif)"},
      {136, "Icon file(.ico)"},
      {137, "JPEG Graphics file(.jpg.jpeg)"},
      {138, "Portable Network Graphic file(.png)"},
      {139, "Adobe Photoshop file(.psd)"},
      {143, "Tagged Image File(.tif)"},
      {144, "Microsoft Word Document(.doc)"},
      {146, "HTML Documents file(.htm/.html)"},
      {148, "Microsoft Project file(.mpp)"},
      {149, "Microsoft OneNote file(.one)"},
      {150, "Adobe Portable Document(.pdf)"},
      {151, "Microsoft PowerPoint Presentation file(.ppt)"},
      {152, "Microsoft Publisher Document(.pub)"},
      {153, "Rich Text Document(.rtf)"},
      {155, "Microsoft Visio Drawing(.vsd)"},
      {158, "Microsoft Excel XML Documents(.xls)"},
      {160, "Cabinet file(.cab)"},
      {161, "CHM file(.chm)"},
      {163, "GZIP compression file(.gz)"},
      {165, "RAR compression file(.rar)"},
      {166, "TAR archive file(.tar)"},
      {167, "Zip compression file(.zip)"},
      {168, "Outlook Express Email file(.dbx)"},
      {169, "Outlook Email file(.pst)"},
      {170, "Access Project file(.adp)"},
      {171, "Access Database file(.mdb)"},
      {173, "Graphics"},
      {174, "Documents"},
      {175, "Archives"},
      {176, "Multimedia"},
      {177, "Email"},
      {178, "Databases and Financials"},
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
      {306, "Saving is completed."},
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
      {335, "No disk in the drive!"},
      {336, "The specified drive does not exist!"},
      {337, "The drive is not formatted!"},
      {338, "Invalid path!"},
      {340, "The drive is not ready!"},
      {341, "The drive is not writable!"},
      {344, "Invalid symbol!"},
      {345, "Path is too long!"},
      {346, "Please select a folder to recover!"},
      {347, "Unknown error!"},
      {384, "SCAN"},
      {385, "Search for newly connected device"},
      {386, "Operation"},
      {387, "Please unlock this BitLocker drive and then click the \"Refresh\" button before scanning."},
      {400, "Deep Scan"},
      {401, "Perform a deep scan for more possible files."},
      {402, "; perform a  <Hyperlink>deep scan</Hyperlink> for more possible files."},
      {507, "Undelete"},
      {1501, "Dispose RAW files..."},
      {1502, "Raw Files"},
      {1520, "XZ compression file(.xz)"},
      {1521, "BZIP2 compression file(.bz2)"},
      {1522, "SQLite database file(.sqlite)"},
      {1523, "HEIF/HEIC image file(.heic)"},
      {1524, "AV1 image file(.avif)"},
      {1525, "Canon raw image, ISO media format(.cr3)"},
      {1527, "WebP image file(.webp)"},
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

// The table is taken by value so a caller can move a parsed map in without copying it.
void SetTranslation(std::map<int, std::string> table) {
  std::lock_guard<std::mutex> g(g_lock);
  // Replaces the whole translation: a number that the new table lacks falls back to English, not
  // to the translation installed before. The old map is freed inside the lock.
  g_translation = std::move(table);
}

// Returns a copy, so the text stays valid after a later SetTranslation frees the table it came
// from.
std::string LoadText(int id) {
  {
    // The lock covers only the translation lookup; the scope ends before the English table is
    // read.
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_translation.find(id);
    // A translated entry wins even when its text is empty; the English text is then not consulted.
    if (it != g_translation.end()) return it->second;
  }
  // Read without the lock, since the English table is never changed after it is built.
  const auto& en = EnglishTexts();
  auto it = en.find(id);
  // A number neither table holds gives an empty string: LoadText(105) gives "" because the English
  // table jumps from 104 to 106.
  return it == en.end() ? std::string() : it->second;
}
