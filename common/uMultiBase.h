#pragma once

// The copy between the two databases of the connection data module, run once at start-up when
// the second database's host answers.
//
//     if (HostAtivo(ip)) SincronizaMultiBase();
//
// ConfiguraConexao leaves FDConnection1 on the BANCO_PDV database and FDConnectionPDV on the
// main one (BANCO_DADOS). Documents (NF with NF_PRODUTOS, NF_SERVICOS, NF_OPERACOES, NF_FATURA,
// NF_DEVOLUCOES) and fiscal-printer documents (ECF_DOCUMENTOSEMITIDOS) that FDConnectionPDV has
// and FDConnection1 lacks go to FDConnection1, with their integrity rows and digests; CONFIG,
// TRIBUTACAO, TRIBUTACAO_ITENS, UNIDADES, PRODUTOS and PESSOAS go from FDConnection1 to
// FDConnectionPDV, inserted or overwritten, while FDConnectionPDV's user triggers are off.
//
// Matching: a document by DOCUMENTO, MODELO and SERIE, unless both carry a CHAVENFE and the two
// differ (then they are two documents); a fiscal-printer document by COO and MD5; a null
// matching a null, so that a row copied once is recognised at every later start. A master row
// by its key. A document without DOCUMENTO is told apart from another of the same MODELO and
// SERIE by its CHAVENFE alone.
//
// Keys: each database numbers its documents on its own, so a copied document, its child rows
// and a copied fiscal-printer document get keys of FDConnection1's own, from its generators,
// whatever keys they had in the other database; child rows point at the document's new key.
//
// Pointers: the columns that name another document or item (NF.IDNFBASEADA,
// NF_PRODUTOS.IDNFORIGEM and IDNFPRODUTOORIGEM, NF_DEVOLUCOES.IDNFORIGEM) are written as the
// FDConnection1 key of the document they name (an item by its number in that document) when
// that document is known: the one copied from that very row in this run, or the only document
// under its keys on both sides, whether it was copied before or was FDConnection1's own. A named
// document that FDConnection1 lacks is copied first, in the same transaction. A pointer to a
// document that neither database has, or whose keys name more than one document, is written
// null, and the row is listed with the reason.
//
// A document is copied whole or not at all: its row, its child rows, their integrity rows and
// digests (the pointers as written) are committed together, with the documents it needs, so a
// failure (or the process ending) halfway through leaves nothing of them and the next start
// copies them whole. A document whose row or any child row the target refuses, or holds a text
// longer than FDConnection1's column (never cut), is rolled back whole with the documents that
// need it, listed to the operator at the end, and tried again at the next start. A document
// left alone because FDConnection1 has another one under its keys is listed: one that another
// document of this run took, or one whose row, STATUS and CANCELADA included, or child rows
// differ (named).
// Other rows are written and committed one by one; a failure leaves what was written before
// it, and a refused one is left out and listed. A failure names the document it stopped at.
// Table, column and key names come only from the unit's own lists; every value is bound.
//
// Triggers: Firebird applies ALTER TRIGGER at the commit, so FDConnectionPDV's triggers are
// switched off in a transaction of their own before the master tables, and a note beside the
// program (zelkmultibase.triggers, one database a line, as FDConnectionPDV names it) names the
// database until they are on again. A program that ended in between switches them on at its
// next start that reaches that database (ReligaTriggersMultiBase, the first thing the start-up
// configuration does on FDConnectionPDV); the lines of other databases stay as they are.
//
// Main thread only; needs dmConnection, at start-up, while nothing else uses its work datasets.

#include <cstdint>
#include <string_view>

//! The whole copy, under the wait message "Sincronizando tabelas, aguarde..." ("MULTI BASE").
//! Its triggers are switched on again in every case. A failure shows ERR_OTHER "não foi
//! possível enviar a solicitação!" with the failure's text, and the routine returns; only a
//! failure to switch the triggers on again escapes (as platform::db::Error or another
//! exception). Rows refused by the target, pointers written as null and documents left alone
//! with other contents are shown afterwards as one MSG_WAR.
void SincronizaMultiBase();

//! Copies to FDConnection1 the rows of one table of FDConnectionPDV: a document's child table
//! (Chave "IDNF": the rows of document IdOrigem, attached to document IdNovo under keys from
//! FDConnection1's generator, unless IdNovo already has rows there; all of them with their
//! integrity rows and digests in one transaction of FDTransaction1, or none when the target
//! refuses one of them, which is listed), "ECF_DOCUMENTOSEMITIDOS" (Chave "COO"; new keys from
//! the generator) or "INTEGRIDADE" (Chave "CODID"; keys kept), with their integrity rows.
//! Throws std::invalid_argument for any other table or key, and whatever the databases throw.
void CopiaTabela(int32_t IdOrigem, int32_t IdNovo, std::string_view Tabela, std::string_view Chave);

//! Copies every row of a master table (CONFIG by "ID"; TRIBUTACAO, TRIBUTACAO_ITENS, UNIDADES,
//! PRODUTOS, PESSOAS by "CODIGO") from FDConnection1 to FDConnectionPDV, inserting the rows the
//! target lacks and overwriting the others column by column. Throws std::invalid_argument for
//! any other table or key, and whatever the databases throw.
void CopiaCadastro(std::string_view Tabela, std::string_view Chave);

//! When a copy ended (the program killed, the machine off) while FDConnectionPDV's user
//! triggers were off, switches them on again and takes the database out of the note; otherwise
//! touches nothing. Never throws, and waits for a server that does not answer a few seconds at
//! most: a failure (the database away) goes to the daily log, the note stays for the next start,
//! and the answer is false.
bool ReligaTriggersMultiBase();
