#pragma once

// Digests of rows of fiscal weight and the integrity table that lists them. The digest of a row
// is MD5Texto of its values' text forms, joined without separators, leaving out the keys, the
// digest itself, the update stamp, the status flags and the nulls.
//
//     RegistraIntegridade("NF", 812);                   // INTEGRIDADE (COD 'NF', CODID 812)
//     AtualizaMD5("NF_PRODUTOS", "IDNF", 812);          // every item of document 812, each
//                                                       // with the digest of its own row
//     AtualizaMD5("PRODUTOS", "CODIGO", 0);             // every product not yet digested
//
// Text forms of the values (the Brazilian regional forms the suite's programs write):
//   whole numbers   "1234", "-7"
//   NUMERIC, money  "1234,5", "3", "-0,125" (comma, no thousands separator, no trailing zeros)
//   floating point  15 significant digits, "0,1", "1,5E-7" below 0,00001 and from 10^15
//   DATE            "05/03/2024"
//   TIME            "09:05:07"
//   TIMESTAMP       "05/03/2024 09:05:07"; "05/03/2024" exactly at midnight
//   BOOLEAN         "True", "False"
//   texts           as stored
//   binary blobs    one character per byte, "?" for each byte from 128
// Each form then loses the characters of code 32 or below at both ends.
//
// Main thread only: the routines work on dmConnection's fdqUpdate and cdsBusca and commit its
// FDTransaction1 when it is active, unless the caller writes several rows as one:
//
//     dm.FDTransaction1.StartTransaction();
//     RegistraIntegridade("NF", 812, Confirmacao::PeloChamador);
//     AtualizaMD5("NF_PRODUTOS", "IDNF", 812, Confirmacao::PeloChamador);
//     dm.FDTransaction1.Commit();                       // both, or neither

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::dataset {
class Dataset;
}

//! Who commits what AtualizaMD5 and RegistraIntegridade write. PorLinha: the routine, after each
//! row, when FDTransaction1 is active (each row then stands on its own). PeloChamador: the
//! caller, who has started FDTransaction1 and commits or rolls back the rows with the rest of
//! its work; the routines leave the transaction active and uncommitted.
enum class Confirmacao { PorLinha, PeloChamador };

//! The text whose digest is the row's: the current row's fields in column order, skipping the
//! names "MD5", "DATA_ATUALIZACAO", "ID", "IDNF", "CODIGO", "STATUS", "CANCELADA",
//! "CANCELADOITEM" (compared exactly, letter case included) and the nulls; each value in its
//! text form (above), trimmed, joined without separators. Throws what reading a field throws.
std::string TextoMD5Registro(const platform::dataset::Dataset& Registro);
//! MD5Texto of TextoMD5Registro.
std::string GeraMD5Registro(const platform::dataset::Dataset& Registro);
//! The digest of the current row of dmConnection->fdqUpdate.
std::string GeraMD5Registro();

//! Refreshes the MD5 column of a digested table (NF_PRODUTOS, NF_SERVICOS, NF_OPERACOES,
//! NF_FATURA, NF_DEVOLUCOES, PRODUTOS): with Id above 0 the rows whose key column (the
//! table's own key, or IDNF for a document's child table) equals Id, otherwise the rows whose
//! MD5 is null or empty. Each row gets the digest of its own contents, written through its own
//! primary key, and FDTransaction1 is committed after each row when active (PorLinha) or left
//! to the caller (PeloChamador). A failed row is skipped; any other failure, a table or key
//! column that is not one of those, or PeloChamador without an active FDTransaction1 answers
//! false. Shows nothing, never throws. True when at least one row was walked.
bool AtualizaMD5(std::string_view Tabela, std::string_view Chave, int32_t Id,
                 Confirmacao Quem = Confirmacao::PorLinha);

//! Registers the row Id of the table of code Codigo ("NF", "NFP", "NFO", "EDE") in
//! INTEGRIDADE, once per pair, then commits FDTransaction1 when it is active (PorLinha) or
//! leaves it to the caller (PeloChamador). Throws the database's failure, and std::logic_error
//! for PeloChamador without an active FDTransaction1 (nothing written).
void RegistraIntegridade(std::string_view Codigo, int32_t Id,
                         Confirmacao Quem = Confirmacao::PorLinha);
