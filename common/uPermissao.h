#pragma once

// Supervisor authorisation: an operation of the suite's windows that needs the consent of a
// user entitled to it asks PermissaoUsuario, which lets the logged user through when he holds
// the permission and may release himself, and otherwise asks for the password (or the security
// code) of someone who holds it, records who released what in LOG_LIBERACAO and leaves the
// releasing user in dmConnection->ZelkParametros.UserLiberou / PessoaLiberou.
//
//     if (!PermissaoUsuario(112, "Você precisa de permissão para isso", "Deseja continuar?",
//                           false))
//         return;                                  // refused, cancelled or failed
//     ... dmConnection->ZelkParametros.UserLiberou released it
//
//     PermissaoUsuario(30, "", "", false, /*UsuarioLogado=*/7, /*FuncionarioLogado=*/12,
//                      /*LiberaSemSenha=*/0, /*CodigoSeguranca=*/1);   // who asks, explicitly
//
// Main thread only (it shows modal message dialogs); it needs dmConnection and its
// FDConnection1.
//
// What is typed is only ever bound as a statement parameter, never joined into SQL text, and
// the password or security code goes nowhere but into its digest: not into the daily log (the
// dialog logs its heading, text and details, never what its boxes hold), not into the audit
// row, not into a failure message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

//! Asks for consent to operation Operacao; true when it may go on. An empty TextoRecusa shows
//! "Esse uSUÁRio não tem permiSSÃO para isso" on a refusal; an empty TextoSolicitacao prompts
//! "Digite a senha com permissão:" (security-code mode: "Digite a senha de Segurança:"). The
//! Boolean is not used. Who asks, each taken from dmConnection when not given: the logged
//! user's CODIGO in USUARIOS (UsuarioLogado), the logged employee's person id
//! (FuncionarioLogado), 1 when the logged user may release without a password
//! (UsuarioLogadoLibera), 1 when consent is given by security code (LiberacaoPorCodigo).
//! A refusal, a database failure or a missing module shows ERR_OTHER "não foi possível enviar a
//! solicitação!" with the reason as details and answers false; a dialog closed without
//! confirming answers false with no message. Never throws.
bool PermissaoUsuario(int32_t Operacao, std::string_view TextoRecusa = {},
                      std::string_view TextoSolicitacao = {}, bool Ignorado = false,
                      std::optional<int32_t> UsuarioLogado = std::nullopt,
                      std::optional<int32_t> FuncionarioLogado = std::nullopt,
                      std::optional<int32_t> UsuarioLogadoLibera = std::nullopt,
                      std::optional<int32_t> LiberacaoPorCodigo = std::nullopt);

//! Writes one audit row into LOG_LIBERACAO through dmConnection->FDConnection1, inside
//! FDTransaction1 while it is active (no commit here), else committed at once. DATAHORA is the
//! database server's CURRENT_TIMESTAMP. Swallows every failure without a message.
void RegistraLiberacao(std::string_view Tela, std::string_view Mensagem, std::string_view Detalhes,
                       int32_t CodigoLiberacao, int32_t UsuarioSistema, int32_t UsuarioLiberou);

//! The text with the letters a-z in upper case; every other character, accented letters
//! included, stays as it is. How typed user names, passwords and codes are compared.
std::string MaiusculasAZ(std::string_view Texto);
