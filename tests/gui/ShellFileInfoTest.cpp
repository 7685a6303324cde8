#include "platform/gui/ShellApi.h"

#include "platform/gui/Controls.h"

#include <QMimeDatabase>
#include <gtest/gtest.h>

// Type names are kept per name pattern; every name must still get exactly the type the MIME
// database gives it by name. The table mixes plain suffixes with the names whose type comes
// from a whole-name or wildcard pattern and would be wrong if taken from their suffix alone.
TEST(ShellFileInfo, KeptTypesEqualTheDatabasesAnswer) {
    const char* const names[] = {
        "a.txt",
        "b.txt",
        "README.txt",
        "readme.TXT",
        "CMakeLists.txt",
        "cmakelists.txt",
        "x.CMakeLists.txt",
        "Makefile",
        "Makefile.am",
        "makefile",
        "GNUmakefile",
        "a.c",
        "b.C",
        "c.h",
        "d.hpp",
        "e.tar.gz",
        "f.gz",
        "g.1",
        "h.so.6",
        "notes.txt~",
        "core",
        "x.core",
        "noext",
        "trailing.",
        "123.vdr",
        "abc.vdr",
        "a.b.c.txt",
        "AUTHORS",
        "AUTHORS.txt",
        "pom.xml",
        "x.pom.xml",
        "a.pas",
        "b.dfm",
        "ChangeLog",
        "x.anim3",
    };
    QMimeDatabase db;
    for (int round = 0; round < 2; ++round) // the second round answers from what was kept
        for (const char* name : names) {
            const AnsiString path = std::string("/some/folder/") + name;
            const TShellFileInfo got = ShellFileInfo(path);
            const QMimeType type =
                db.mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchExtension);
            EXPECT_EQ(got.TypeName, FromQString(type.comment())) << name << " round " << round;
        }
}
