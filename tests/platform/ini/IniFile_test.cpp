// The configuration file read by Windows' rules: names without regard to case, a value is the
// text after the first "=" with the blanks around it removed, nothing is escaped (paths keep
// their backslashes), lines that are no entry are passed over, the first of a repeated key
// wins, and Windows-1252 bytes come out as UTF-8.

#include "platform/ini/IniFile.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/Text.h"
#include "tests/support/TempDir.h"

using platform::ini::IniFile;

namespace {

// Lines end in CR LF, as files written on Windows do.
const char kIni[] =
    "; comentário\r\n"
    "antes=fora de qualquer seção\r\n"
    "[BANCO_DADOS]\r\n"
    "PATH = C:\\ZELK\\DADOS\\ZELK.FDB \r\n"
    "  userbd\t=SYSDBA\r\n"
    "PASSBD==igual=no=meio\r\n"
    "linha sem igual\r\n"
    "VAZIO=\r\n"
    "PATH=segundo valor\r\n"
    "# não é comentário=valor\r\n"
    "\r\n"
    "[ config ]\r\n"
    "LetraMapea=\\\\SERVIDOR\\ZELK\\\r\n"
    "Porta=0x1F\r\n"
    "Numero= 42 \r\n"
    "Ruim=12a\r\n"
    "Grande=2147483648\r\n"
    "Negativo=-2147483648\r\n"
    "Tab=\tvalor com espaço\t\r\n"
    "[banco_dados]\r\n"
    "IP=192.168.0.10";

}  // namespace

TEST(IniFile, ReadsTextByWindowsRules) {
    const IniFile ini = IniFile::fromText(kIni);
    static const struct {
        const char *secao, *chave, *padrao, *esperado;
    } kCases[] = {
        {"BANCO_DADOS", "PATH", "", "C:\\ZELK\\DADOS\\ZELK.FDB"},
        {"banco_dados", "path", "", "C:\\ZELK\\DADOS\\ZELK.FDB"},
        {"BANCO_DADOS", "USERBD", "", "SYSDBA"},
        {"BANCO_DADOS", "PASSBD", "", "=igual=no=meio"},
        {"BANCO_DADOS", "VAZIO", "padrão", ""},
        {"BANCO_DADOS", "linha sem igual", "padrão", "padrão"},
        {"BANCO_DADOS", "# não é comentário", "", "valor"},
        {"BANCO_DADOS", "IP", "", "192.168.0.10"},
        {"BANCO_DADOS", "antes", "padrão", "padrão"},
        {"CONFIG", "LetraMapea", "", "\\\\SERVIDOR\\ZELK\\"},
        {"Config", "TAB", "", "valor com espaço"},
        {"CONFIG", "Falta", "padrão", "padrão"},
        {"NADA", "PATH", "padrão", "padrão"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.secao) + "/" + c.chave);
        EXPECT_EQ(ini.readString(c.secao, c.chave, c.padrao), c.esperado);
    }
    EXPECT_TRUE(ini.sectionExists("config"));
    EXPECT_TRUE(ini.sectionExists("Banco_Dados"));
    EXPECT_FALSE(ini.sectionExists("NADA"));
}

TEST(IniFile, ReadsIntegersAsWindowsDoes) {
    const IniFile ini = IniFile::fromText(kIni);
    static const struct {
        const char* chave;
        int esperado;
    } kCases[] = {
        {"Numero", 42}, {"Porta", 31}, {"Ruim", -7}, {"Grande", -7}, {"Negativo", -2147483647 - 1},
        {"Falta", -7},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(ini.readInteger("CONFIG", c.chave, -7), c.esperado) << c.chave;

    static const struct {
        const char* texto;
        int esperado;
    } kTextos[] = {
        {"$FF", 255},
        {"0xFFFFFFFF", -1},
        {"-0x10", -16},
        {" 12 ", 12},
        {"+5", 5},
        {"", -7},
        {"-", -7},
        {"1 2", -7},
        {"0x", -7},
        {"0x1FFFFFFFF", -7},
        {"2147483647", 2147483647},
        {"-2147483649", -7},
    };
    for (const auto& c : kTextos)
        EXPECT_EQ(platform::ini::strToIntDef(c.texto, -7), c.esperado) << c.texto;
}

TEST(IniFile, Windows1252BytesAndAByteOrderMark) {
    EXPECT_EQ(IniFile::fromText("[S]\nNOME=Jo\xE3o\n").readString("S", "NOME"), "João");
    EXPECT_EQ(IniFile::fromText("\xEF\xBB\xBF[S]\nNOME=João\n").readString("S", "NOME"), "João");
}

// A configuration saved by Windows' Notepad in each of its encodings reads the same, from the
// file as the program reads it. The text holds characters of two bytes in UTF-8 and one that
// UTF-16 writes as a surrogate pair.
TEST(IniFile, EveryEncodingOfWindowsNotepadReadsTheSame) {
    const std::string texto =
        "[BANCO_DADOS]\r\nUSERBD=SYSDBA\r\nPASSBD=ab€cd\r\nPATH=C:\\ZELK\\DADOS.FDB\r\n"
        "EMPRESA=3\r\n[MAPEA]\r\nUSUARIO=João 𝄞\r\n";
    auto utf16 = [](const std::string& utf8, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t u : platform::text::toUtf16(utf8)) {
            const char alto = static_cast<char>(u >> 8), baixo = static_cast<char>(u & 0xFF);
            bytes += bigEndian ? alto : baixo;
            bytes += bigEndian ? baixo : alto;
        }
        return bytes;
    };
    const struct {
        const char* nome;
        std::string bytes;
        const char* usuario;  // MAPEA USUARIO
    } kCasos[] = {
        {"UTF-16 LE with its mark", utf16(texto, false), "João 𝄞"},
        {"UTF-16 BE with its mark", utf16(texto, true), "João 𝄞"},
        {"UTF-16 LE, odd last byte", utf16(texto, false) + "\x41", "João 𝄞"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + texto, "João 𝄞"},
        {"UTF-8", texto, "João 𝄞"},
        // "ANSI": the euro is 0x80 in Windows-1252, a C1 control in Latin-1.
        {"Windows-1252",
         "[BANCO_DADOS]\r\nUSERBD=SYSDBA\r\nPASSBD=ab\x80"
         "cd\r\nPATH=C:\\ZELK\\DADOS.FDB\r\n"
         "EMPRESA=3\r\n[MAPEA]\r\nUSUARIO=Jo\xE3o \x93\x94\r\n",
         "João “”"},
    };
    testsupport::TempDir pasta;
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.nome);
        testsupport::writeFile(pasta.file("zelkconfig.ini"), c.bytes);
        const IniFile ini(pasta.file("zelkconfig.ini"));
        EXPECT_EQ(ini.readString("banco_dados", "USERBD"), "SYSDBA");
        EXPECT_EQ(ini.readString("BANCO_DADOS", "PASSBD"), "ab€cd");
        EXPECT_EQ(ini.readString("BANCO_DADOS", "PATH"), "C:\\ZELK\\DADOS.FDB");
        EXPECT_EQ(ini.readInteger("BANCO_DADOS", "EMPRESA", 0), 3);
        EXPECT_EQ(ini.readString("MAPEA", "USUARIO"), c.usuario);
        EXPECT_TRUE(ini.sectionExists("mapea"));
    }
}

TEST(IniFile, AMissingFileReadsAsEmpty) {
    testsupport::TempDir pasta;
    const IniFile ausente(pasta.file("zelkconfig.ini"));
    EXPECT_FALSE(ausente.loaded());
    EXPECT_EQ(ausente.readString("BANCO_DADOS", "PATH", "padrão"), "padrão");

    testsupport::writeFile(pasta.file("zelkconfig.ini"), kIni);
    const IniFile lido(pasta.file("zelkconfig.ini"));
    EXPECT_TRUE(lido.loaded());
    EXPECT_EQ(lido.readString("BANCO_DADOS", "USERBD"), "SYSDBA");
}
