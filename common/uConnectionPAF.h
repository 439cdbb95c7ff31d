#pragma once

// The connection data module's PAF-ECF file list (register N of the PAF-ECF rules, signed with
// the developer's key) and the handlers that hand out the signing key pair.
//
//     uConnectionPAF::CriaMD5app(dmConnection->fdqBusca, dmConnection->CaminhoArqPAF);
//     std::string chave;
//     uConnectionPAF::EADGetChavePublica(chave);       // the public key's PEM text
//
// Files beside the program (its folder is platform::system::programFolder()):
//   - zelkconfig.ini, section [PAF]: CHAVE_PRIVADA and CHAVE_PUBLICA name the key files.
//     A relative path is taken from the program folder and may not leave it ("..\x.pem" is
//     refused); an absolute path is the operator's choice and is taken as written. Windows
//     separators ("\") are read as "/". Absent keys read as "chaves\paf_privada.pem" and
//     "chaves\paf_publica.pem". The keys are never built into the program.
//   - resources/paf/arquivos.md5: the digests of the listed files, in md5sum's form ("<32
//     hexadecimal digits>  <file name>" per line, "#" opens a comment line); names match
//     without regard to case. They come with the sibling program's shipped build.
//   - PAF_ECF/PAF_N.txt: the list written by CriaMD5app.
//
// Main thread (the work query is the module's). Failures raise std::runtime_error with a text
// for the operator: never a key's content, only the paths involved.

#include <string>
#include <vector>

#include "platform/fiscal/RegisterN.h"

namespace platform::dataset {
class QueryDataset;
}

namespace uConnectionPAF {

//! The digests file, relative to the program folder.
inline constexpr const char* kArquivoDigests = "resources/paf/arquivos.md5";
//! The list's folder and file, relative to the program folder.
inline constexpr const char* kPastaPAF = "PAF_ECF/";
inline constexpr const char* kArquivoPAF = "PAF_N.txt";

//! Where the key pair's files are.
struct TChavesPAF {
    std::string Privada;
    std::string Publica;
};

//! The key files named by zelkconfig.ini in the folder. Throws when a relative path leaves the
//! folder or a key is set to an empty text.
TChavesPAF ChavesPAF(const std::string& PastaPrograma);

//! A key file's text with its lines separated by CR LF and no line break after the last (the
//! form in which the keys are handed out). Throws when the file is missing, empty, unreadable
//! or larger than a key can be.
std::string LeChavePAF(const std::string& Caminho);

//! The twenty listed files with their digests, in the list's order; the first carries
//! NomePrograma (the running program's file name, as started). Throws when the digests file
//! cannot be read, has a line that is not "<digest> <name>", names a file twice, or lacks a
//! listed file.
std::vector<platform::fiscal::ListedFile> ArquivosPAF(const std::string& PastaPrograma,
                                                      const std::string& NomePrograma);

//! The N1 header from the current row of fdqBusca (a DESENVOLVEDORA row): UF := ESTADO,
//! CNPJ, IE and IM := their digits (SoNumeros), legal name := RAZAO. A null column, or no row,
//! throws.
void PreencherHeader(platform::dataset::QueryDataset& fdqBusca,
                     platform::fiscal::DeveloperHeader& Header);

//! Steps 1 to 6 of CriaMD5app for a program folder and name: the developer row through
//! fdqBusca, CaminhoArqPAF := the folder's "PAF_ECF/" (made when missing), the header and
//! identification, the twenty files, and the signed file written whole. Returns the file's
//! full path. Every failure throws before the old file is touched.
std::string GravaListaPAF(platform::dataset::QueryDataset& fdqBusca,
                          const std::string& PastaPrograma, const std::string& NomePrograma,
                          std::string& CaminhoArqPAF);

//! Writes the list for the running program (its folder and file name), then tells the
//! operator ("Gerando MD5! Requisito XI [PAF-ECF]", the file as details). Raises on any
//! failure, before the message; the start-up configuration shows it.
void CriaMD5app(platform::dataset::QueryDataset& fdqBusca, std::string& CaminhoArqPAF);

//! The key handlers of the PAF-ECF writer and of the EAD signer: Chave := the configured
//! private (PAFPAFGetKeyRSA, EADGetChavePrivada) or public key's text, whatever it held.
//! Nothing attaches them; they raise as ChavesPAF and LeChavePAF do.
void PAFPAFGetKeyRSA(std::string& Chave);
void EADGetChavePrivada(std::string& Chave);
void EADGetChavePublica(std::string& Chave);

}  // namespace uConnectionPAF
