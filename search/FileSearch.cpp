#include "search/FileSearch.h"

#include "platform/core/CodePage.h"
#include "platform/os/FileReader.h"
#include "platform/os/Files.h"
#include "search/LineScanner.h"
#include "search/MatchRules.h"

#include <climits>

TdmFileSearch* dmFileSearch = nullptr;

TdmFileSearch::TdmFileSearch(TComponent* owner, TSearchHost* host)
    : TComponent(owner), FHost(host) {}

bool TdmFileSearch::Pump() {
    if (!FHost) return true;
    FHost->ProcessMessages();
    return FHost->Running();
}

void TdmFileSearch::ListFiles(AnsiString folder, TStringList& files) {
    if (folder.empty()) throw ERangeError(AnsiString(Messages::RangeError));
    if (!MatchRules::EndsWithDelimiter(folder, CodePage::LeadBytes())) folder += Os::PathDelim;
    Os::DirEnum dir(folder);
    if (!dir.Ok()) return;
    Os::DirEntry entry;
    while (dir.Next(entry)) {
        if (!Pump()) return; // the enumeration closes with `dir`
        if (entry.Name.empty() || entry.Name[0] == '.') continue;
        AnsiString path = folder + entry.Name;
        if (entry.IsFolder)
            ListFiles(std::move(path), files);
        else
            files.Add(std::move(path));
    }
}

void TdmFileSearch::FilterByExtension(TStringList& files, const TStringList& exts) {
    const CodePage::LeadByteTable& lead = CodePage::LeadBytes();
    TStringList kept;
    for (int i = 0; i < files.Count(); ++i) {
        if (!Pump()) return;
        const AnsiString ext = MatchRules::ExtractFileExt(files[i], lead);
        for (const AnsiString& item : exts)
            if (MatchRules::TextMatches(ext, item, lead)) {
                kept.Add(files[i]);
                break;
            }
    }
    files.Items() = std::move(kept.Items());
}

void TdmFileSearch::FilterByContent(TStringList& files, AnsiString text) {
    TStringList kept;
    for (int i = 0; i < files.Count(); ++i) {
        if (!Pump()) return;
        if (FileContains(files[i], text)) kept.Add(files[i]);
    }
    files.Items() = std::move(kept.Items());
}

bool TdmFileSearch::FileContains(AnsiString path, AnsiString text) {
    return ScanFile(path, text, true) > 0;
}

int TdmFileSearch::CountMatchingLines(AnsiString path, AnsiString text) {
    const int64_t count = ScanFile(path, text, false);
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

int64_t TdmFileSearch::ScanFile(const AnsiString& path, const AnsiString& text, bool stopAtFirst) {
    Os::TFileReader file;
    switch (file.Open(path)) {
    case Os::TFileReader::TOpenResult::NotAFile:
        return 0;
    case Os::TFileReader::TOpenResult::Denied:
        throw EFOpenError(FormatMessage(Messages::FOpenError, {path}));
    case Os::TFileReader::TOpenResult::Opened:
        break;
    }
    TLineScanner scanner(text, CodePage::LeadBytes());
    auto read = [&file](char* dst, size_t max) { return file.Read(dst, max); };
    return scanner.Run(read, FBuffer, FBlockSize, stopAtFirst);
}
