#pragma once

#include <cstdint>
#include <string>

#include "platform/datetime/DateTime.h"

//! The global database parameters: filled once at start-up by ConfiguraConexao, read by the
//! private connections of TFDConnectionZelk.
struct TDataBase {
    std::string CNPJ;
    std::string Server;
    std::string Protocolo;
    std::string Database;
    std::string User_Name;
    std::string Password;
    std::string CharacterSet;
    std::string DriverID;
    int32_t IDEmpresa = 0;
    platform::DateTime DATAHORAUPDATE = 0;
    int32_t IDCAIXAMOVIMENTO = 0;
    int32_t ULTIMOIDPESSOA = 0;
    int32_t ULTIMOIDPRODUTOS = 0;
    int32_t ULTIMOIDNF = 0;
    std::string NUMBANCO;
};

// Written only on the main thread before the HTTP listener can start; request threads read it
// afterwards without a lock.
extern TDataBase DadosBanco;
