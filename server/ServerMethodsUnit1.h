#pragma once

#include <rapidjson/document.h>

#include <memory>
#include <string>

#include "db/Connection.h"
#include "rest/ServerClass.h"

namespace platform::report {
class Report;
class DataSource;
}  // namespace platform::report

//! The server class's own report switch: print at once, and the printer to apply after the
//! template is loaded (no server operation sets it).
struct TPerguntaRel {
    bool Ativo = false;
    std::string Impressora;
};

//! The server class of the REST service: one instance serves one call. Its two connections are
//! never opened; they hold the parameters that every reader and writer copies into a private
//! connection of its own.
class TServerMethods1 {
public:
    TServerMethods1();
    ~TServerMethods1();
    TServerMethods1(const TServerMethods1&) = delete;
    TServerMethods1& operator=(const TServerMethods1&) = delete;

    //! The login check: the user's person id, or -1.
    int GetSessao(const std::string& Login, const std::string& Senha);

    // Read methods: the JSON text of the list, or "null".

    // Write methods: the JSON argument is nullptr for JSON null.

    //! The published methods in the order of the class's method table, each run on a new
    //! instance created and freed around the call.
    static platform::rest::ServerClass Classe();

    platform::db::Connection FDConnection1;
    platform::db::Connection SQLConnection1;

    // Printing: the template to print and the report switch, both fresh with every instance.
    std::string prmRelatorio;
    TPerguntaRel PerguntaRel;
    //! The copy count of a print request; 0 when the request gives none.
    int CopiasRelatorio = 0;
    //! The instance's report, made on first use (most calls print nothing).
    platform::report::Report& frxRelatorio();
    //! Binds the print's dataset, exposed to templates as "ITENS".
    void DataSetRelatorio(std::shared_ptr<const platform::report::DataSource> dados);

private:
    std::unique_ptr<platform::report::Report> m_relatorio;

    void DataModuleCreate();
    void DataModuleDestroy();
    void CarregaParametrosBanco();

    // Printing: every print resets the script, declares its variables, binds its dataset, then
    // finds, loads and prints the template.
    void PreparaVariaveisRelatorio();
    void ImprimeRelatorio();

    // Readers

    // Writers
};
