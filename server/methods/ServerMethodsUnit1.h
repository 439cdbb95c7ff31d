#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/report/Value.h"
#include "platform/rest/BodyBudget.h"
#include "platform/rest/ServerClass.h"

namespace platform::dataset {
class Dataset;
}  // namespace platform::dataset

namespace platform::db {
class Query;
class Transaction;
}  // namespace platform::db

namespace platform::report {
class Report;
}  // namespace platform::report

//! The server class's own report switch: print at once, and the printer to apply after the
//! template is loaded (no server operation sets it).
struct TPerguntaRel {
    bool Ativo = false;
    std::string Impressora;
};

//! A variable that a print declares in the report script.
struct TVariavelRelatorio {
    std::string Nome;
    std::string Tipo;  // "Integer", "String", "Currency"
    platform::report::Value Valor;
};

//! One print of the server: the template, what the template reads, and where it goes.
struct TImpressao {
    //! The template's bare name ("impressaooutros") or a path.
    std::string Modelo;
    //! The print's own script variables, declared after the server's environment.
    std::vector<TVariavelRelatorio> Variaveis;
    //! The rows the template reads as "ITENS".
    std::shared_ptr<const platform::dataset::Dataset> Itens;
    //! The printer selected as the print starts; empty keeps the current one.
    std::string Impressora;
    //! The copy count; 0 keeps the template's own.
    int Copias = 0;
};

class TListaPessoa;
class TListaVeiculo;
class TListaDav;
class TLinhasTicket;
class TDav;
class TDavItens;
class TListaConfig;
class TListaOperacao;
class TListaProduto;
class TListaComanda;
class TListaComandaItens;
class TListaDavItens;
class TListaDavOperacao;

//! The numbering of a document of one model, as the database gives it.
struct TNumeracaoDoc {
    int32_t Numero = 0;
    int32_t Serie = 0;
    int32_t Ambiente = 0;
    int32_t Emissao = 0;
    int32_t IDModelo = 0;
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
    std::string GetJSONProdutos(int Page, int ID);
    std::string GetJSONVeiculos(int Page, int ID, int IDProprietario, const std::string& Placa);
    std::string GetJSONConfig();
    std::string GetJSONPessoas(int Page, int ID, bool Cliente, bool Vendedor, bool Motorista);
    std::string GetJSONOperacoes(int Page, int ID);
    std::string GetJSONComandas(int Page, int Numero, bool Itens);
    std::string GetJSONDavs(int Page, int ID, int Numero, int Tipo, bool Itens,
                            const std::string& Cliente);
    std::string GetJSONComandasItens(int Page, int ID);

    // Write methods: the JSON argument is nullptr for JSON null.
    //! Stores the items posted to the comandas of a comanda list, each as a new row, and prints
    //! one ticket per print group; false when the argument is no comanda list or a row could
    //! not be written (the rows written before stay).
    bool PostJSONComandasItens(const platform::rest::JsonValue* Comandas);
    //! Registers the persons of a person list not yet known by their document; false when the
    //! argument is no person list or the list could not be stored whole.
    bool PostJSONPessoas(const platform::rest::JsonValue* Pessoas);
    //! Writes the vehicles of a vehicle list by plate; false when the argument is no vehicle
    //! list or the list could not be stored whole.
    bool PostJSONVeiculos(const platform::rest::JsonValue* Veiculos);
    //! Stores the DAVs of a DAV list with their new items and their operations; false when the
    //! argument is no DAV list or a DAV could not be stored.
    bool PostJSONDavs(const platform::rest::JsonValue* Davs);
    //! Prints the mirror of the comanda's last batch of items on the current printer; false
    //! when the items could not be read.
    bool PostImprime(int ID);
    //! Logs and deletes a comanda item for a user (by person id) who holds the permission, and
    //! prints its cancellation ticket; false when the user or the item is unknown, the user
    //! lacks the permission, or the deletion failed (then nothing is written).
    bool PostDeletaItem(int IDItemComanda, int IDUser, const std::string& Motivo);

    //! The published methods in the order of the class's method table, each run on a new
    //! instance created and freed around the call.
    static platform::rest::ServerClass Classe();

    //! Why the database could not be reached during this instance's call, as the failure that
    //! made the call answer -1, null or false said it; empty when it answered.
    const std::string& FalhaBanco() const { return m_falhaBanco; }

    platform::db::Connection FDConnection1;
    platform::db::Connection SQLConnection1;

    // Printing: the template to print and the report switch, both fresh with every instance.
    std::string prmRelatorio;
    TPerguntaRel PerguntaRel;
    //! The copy count of a print request; 0 when the request gives none.
    int CopiasRelatorio = 0;
    //! The printer to select as the print starts, in one step with the print under the printer
    //! lock, so that concurrent calls cannot move it in between; empty selects nothing.
    std::string ImpressoraRelatorio;
    //! The instance's report, made on first use (most calls print nothing).
    platform::report::Report& frxRelatorio();
    //! Binds the print's dataset, exposed to templates as "ITENS".
    void DataSetRelatorio(std::shared_ptr<const platform::dataset::Dataset> dados);

private:
    std::unique_ptr<platform::report::Report> m_relatorio;
    std::string m_falhaBanco;

    void DataModuleCreate();
    void DataModuleDestroy();
    void CarregaParametrosBanco();

    // Printing. Every print takes one road: Imprime resets the script and declares the
    // server's environment (PreparaVariaveisRelatorio), declares the print's variables,
    // selects its printer and copies, binds its dataset, then finds, loads and prints the
    // template (ImprimeRelatorio, through prmRelatorio and PerguntaRel).
    //! Prints; answers the empty text when the print reached its printer, else the template
    //! path that was not printed (the reason is logged).
    std::string Imprime(const TImpressao& Impressao);
    void PreparaVariaveisRelatorio();
    void ImprimeRelatorio();

    //! The one failure helper of the published methods: what trabalho() answers, or `falha`
    //! when it throws (except for want of memory, the request's budget or the machine's, which
    //! the listener answers as busy). A failure that says the database could not be reached is
    //! kept for FalhaBanco.
    template <class Trabalho>
    std::invoke_result_t<Trabalho&> AoFalhar(std::invoke_result_t<Trabalho&> falha,
                                             Trabalho&& trabalho) {
        try {
            return trabalho();
        } catch (const std::bad_alloc&) {
            // Not a failure of the call (MemoryRefused too): the server has no room for it now
            // and says so.
            throw;
        } catch (const std::exception& e) {
            RegistraFalha(e);
            return falha;
        }
    }
    void RegistraFalha(const std::exception& e);

    // Readers: a list holder, or no list when nothing was found; a failure before the first
    // row throws, a failure while mapping rows leaves the holder with an empty list.
    std::unique_ptr<TListaConfig> BuscaConfig();
    std::unique_ptr<TListaOperacao> BuscaOperacoes(int Page, int ID);
    std::unique_ptr<TListaPessoa> BuscaPessoas(int Page, int ID, bool Cliente, bool Vendedor,
                                               bool Motorista, bool Consultor);
    std::unique_ptr<TListaProduto> BuscaProdutos(int Page, int ID);
    std::unique_ptr<TListaVeiculo> BuscaVeiculos(int Page, int ID, int IDProprietario,
                                                 const std::string& Placa);
    std::unique_ptr<TListaComanda> BuscaComandas(int Page, int Numero, bool Itens);
    std::unique_ptr<TListaComandaItens> BuscaComandaItens(int Page, int ID);
    std::unique_ptr<TListaDav> BuscaDavs(int Page, int ID, int Tipo, int Numero, bool Itens,
                                         const std::string& Cliente);
    std::unique_ptr<TListaDavItens> BuscaDavItens(int Page, int ID);
    //! Always a holder, the operations read so far when the reading fails.
    std::unique_ptr<TListaDavOperacao> BuscaDavOperacoes(int Page, int ID);

    // Writers
    bool SalvaComandas(std::unique_ptr<TListaComanda> Lista);
    //! Prints one ticket per print group of the lines, in ascending group order: the kitchen
    //! ticket of posted items, or the cancellation ticket of a deleted one. A group's failure
    //! costs that group's ticket only.
    void ImprimeTicketsGrupos(platform::db::Connection& Conexao,
                              platform::db::Transaction* Transacao, const TLinhasTicket& Linhas,
                              bool Cancelamento);
    bool SalvaPessoas(std::unique_ptr<TListaPessoa> Lista);
    bool SalvaVeiculos(std::unique_ptr<TListaVeiculo> Lista);
    bool SalvaDavs(std::unique_ptr<TListaDav> Lista);
    TNumeracaoDoc BuscaNumeracao(const std::string& Modelo);
    //! The numbering of a DAV: its own number when posted with one; a new DAV of a known model
    //! holds the model's row first, so that posts at the same moment take turns.
    TNumeracaoDoc NumeracaoDav(platform::db::Query& TBuscaDav, const TDav& Dav);
    void SalvaDocumentoDav(platform::db::Query& TBuscaDav, const TDav& Dav, int32_t IDNF,
                           const TNumeracaoDoc& Numeracao, int32_t IDVeiculo);
    //! Inserts the new items (negative ids), each committed on its own; the number inserted.
    int SalvaItensDav(platform::db::Query& TBusca, platform::db::Query& TBuscaDavItens,
                      platform::db::Transaction& Transacao,
                      std::vector<std::unique_ptr<TDavItens>>& Itens, int32_t IDNF);
};
