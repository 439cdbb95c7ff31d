// The writer behind PostJSONDavs: each posted DAV becomes its document row, its new items and
// its payment operations, with the vehicle register kept in step with its plate. One
// transaction per call, made durable step by step with commit-retaining, so a failure undoes
// only the steps of the failing DAV since its last durable point. Rows that posts running at the
// same time share (the model's row, a vehicle's row, the rows of a DAV that two tablets post at
// once) are written retrying update conflicts: the later post waits and is stored, not lost.

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/uFDConnectionZelk.h"
#include "common/uFechaPDV.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/text/Text.h"
#include "server/methods/Placas.h"
#include "server/methods/ServerMethodsUnit1.h"
#include "server/methods/Statements.h"
#include "server/transfer/utDavs.h"

namespace {

bool ModeloDav(const std::string& Modelo) {
    return Modelo == "90" || Modelo == "92" || Modelo == "93";
}

bool Encontra(platform::db::Query& TBusca, const char* sql, const std::string& valor) {
    TBusca.close();
    TBusca.setSQL(sql);
    TBusca.param("PARAM").setString(valor);
    TBusca.open();
    return !TBusca.eof();
}

}  // namespace

bool TServerMethods1::PostJSONDavs(const platform::rest::JsonValue* Davs) {
    return AoFalhar(false, [&] { return SalvaDavs(Davs ? JSONToListaDav(*Davs) : nullptr); });
}

namespace {

// Locks the model's row in the caller's transaction until its next commit, waiting for other
// posts that hold it.
void ReservaModelo(platform::db::Query& TBuscaDav, int32_t IDModelo) {
    TBuscaDav.close();
    TBuscaDav.setSQL(sentencas::kReservaModelo);
    TBuscaDav.param("CODIGO").setInteger(IDModelo);
    TBuscaDav.executeRetryingConflicts();
}

// The document key of a DAV: the posted one, or a new one from the database.
int32_t ChaveDocumentoDav(platform::db::Query& TBusca, const TDav& dav) {
    if (dav.ID() <= 0) return ProximoIDNF();
    const int32_t idNF = dav.ID();
    // A client's key may name any document: a fiscal one must never be rewritten as a DAV.
    TBusca.close();
    TBusca.setSQL(sentencas::kModeloDocumento);
    TBusca.param("PARAM").setInteger(idNF);
    TBusca.open();
    if (!TBusca.eof() && !ModeloDav(TBusca.field("MODELO").asStringOr("")))
        throw std::runtime_error("O documento " + std::to_string(idNF) + " não é um DAV");
    TBusca.close();
    return idNF;
}

// The register is searched by the plate's letters and digits, whatever the spelling stored or
// posted; a row found keeps its own spelling, so the next DAV finds it as well. A plate with
// neither goes the old way: the blank plate, then "0". Every DAV without a plate writes the
// same blank row, and DAVs of one vehicle its row: a concurrent post's change is waited for,
// then written over. Answers the vehicle's key.
int32_t GravaVeiculoDav(platform::db::Query& TBusca, platform::db::Query& TBuscaVeiculo,
                        const TDav& dav) {
    const std::string placa = platform::text::upperAscii(dav.Placa());
    const bool semChave = ChavePlaca(placa).empty();
    int32_t idVeiculo = 0;
    std::string descricao = dav.Placa();
    std::string placaGravada = placa;
    if (semChave ? Encontra(TBusca, sentencas::kVeiculoPorPlaca, SomenteLetrasNumeros(placa)) ||
                       Encontra(TBusca, sentencas::kVeiculoPorPlaca, TiraPonto(placa))
                 : BuscaVeiculoPorPlaca(TBusca, placa)) {
        idVeiculo = TBusca.field("CODIGO").asInteger();
        descricao = TBusca.field("DESCRICAO").asString();
        placaGravada = TBusca.field("PLACA").asStringOr(placa);
    }
    TBusca.close();

    TBuscaVeiculo.close();
    TBuscaVeiculo.setSQL(sentencas::kGravaVeiculo);
    TBuscaVeiculo.param("CODIGO").setInteger(idVeiculo);
    TBuscaVeiculo.param("DESCRICAO").setString(platform::text::upperAscii(descricao));
    TBuscaVeiculo.param("PLACA").setString(placaGravada);
    TBuscaVeiculo.param("IDMOTORISTA").setInteger(dav.IDMotorista());
    TBuscaVeiculo.param("IDPROPRIETARIO").setInteger(dav.IDPessoa());
    TBuscaVeiculo.executeRetryingConflicts();

    // A new register row gets its key from the database; read it back by its plate.
    if (idVeiculo == 0 &&
        (semChave ? Encontra(TBusca, sentencas::kVeiculoPorPlaca, TiraPonto(placa))
                  : BuscaVeiculoPorPlaca(TBusca, placa)))
        idVeiculo = TBusca.field("CODIGO").asInteger();
    TBusca.close();
    return idVeiculo;
}

// Records the number a new DAV took as the model's last one.
void GravaNumeroModelo(platform::db::Query& TBuscaDav, const TNumeracaoDoc& numeracao) {
    TBuscaDav.close();
    TBuscaDav.setSQL(sentencas::kNumeroModelo);
    TBuscaDav.param("PARAM").setInteger(numeracao.Numero);
    TBuscaDav.param("CODIGO").setInteger(numeracao.IDModelo);
    TBuscaDav.execute();
}

// Marks the DAV's PAF row finished (every model but 90).
void FechaPafDav(platform::db::Query& TBuscaDav, int32_t idNF) {
    TBuscaDav.close();
    TBuscaDav.setSQL(sentencas::kFechaPafDav);
    TBuscaDav.param("PARAM").setInteger(idNF);
    TBuscaDav.executeRetryingConflicts();
}

void IniciaSemFalhar(platform::db::Transaction& transacao) {
    try {
        transacao.start();
    } catch (const std::exception&) {
    }
}

void DesfazSemFalhar(platform::db::Transaction& transacao) {
    try {
        transacao.rollback();
    } catch (const std::exception&) {
    }
}

// Writes one payment operation of the DAV, with the kind of its sale operation when there is
// one.
void GravaOperacaoDav(platform::db::Query& TBusca, platform::db::Query& TBuscaDavOperacao,
                      const TDavOperacao& operacao, int32_t idNF) {
    TBusca.close();
    TBusca.setSQL(sentencas::kBuscaOperacao);
    TBusca.param("PARAM").setInteger(operacao.IDOperacao());
    TBusca.open();

    TBuscaDavOperacao.close();
    TBuscaDavOperacao.setSQL(sentencas::kGravaOperacao);
    TBuscaDavOperacao.param("ID").setInteger(operacao.ID());
    TBuscaDavOperacao.param("IDNF").setInteger(idNF);
    TBuscaDavOperacao.param("IDOPERACAO").setInteger(operacao.IDOperacao());
    TBuscaDavOperacao.param("VALORTOTAL").setCurrency(operacao.ValorTotal());
    TBuscaDavOperacao.param("DESCRICAO").setString(operacao.Descricao());
    if (TBusca.eof() || TBusca.field("TIPO").isNull())
        TBuscaDavOperacao.param("TIPOOP").setNull();
    else
        TBuscaDavOperacao.param("TIPOOP").setString(TBusca.field("TIPO").asString());
    TBuscaDavOperacao.param("IDPLANOVENDA").setInteger(1);
    TBuscaDavOperacao.executeRetryingConflicts();
    TBusca.close();
}

// Writes the DAV's payment operations, each made durable at once; each is freed once written.
template <class Duravel>
void GravaOperacoesDav(platform::db::Query& TBusca, platform::db::Query& TBuscaDavOperacao,
                       TDav& dav, int32_t idNF, Duravel tornaDuravel) {
    for (auto& lugar : dav.Operacoes()) {
        std::unique_ptr<TDavOperacao> operacao = std::move(lugar);
        if (!operacao) continue;
        GravaOperacaoDav(TBusca, TBuscaDavOperacao, *operacao, idNF);
        tornaDuravel();
    }
}

// Records the number a new DAV took and finishes its PAF row (every model but 90), each step
// made durable at once so that a later failure keeps it.
template <class Duravel>
void FechaNumeracaoDav(platform::db::Query& TBuscaDav, const TDav& dav, int32_t idNF,
                       const TNumeracaoDoc& numeracao, Duravel tornaDuravel) {
    if (dav.NumeroDav() == 0) {
        GravaNumeroModelo(TBuscaDav, numeracao);
        tornaDuravel();
    }
    if (dav.TipoDav() != "90") {
        FechaPafDav(TBuscaDav, idNF);
        tornaDuravel();
    }
}

}  // namespace

TNumeracaoDoc TServerMethods1::NumeracaoDav(platform::db::Query& TBuscaDav, const TDav& Dav) {
    TNumeracaoDoc numeracao = BuscaNumeracao(Dav.TipoDav());
    if (Dav.NumeroDav() > 0) {
        numeracao.Numero = Dav.NumeroDav();
    } else if (Dav.NumeroDav() == 0 && numeracao.IDModelo > 0) {
        // Two DAVs of one model posted at once would read the same next number, and the later
        // one would then fail on the model's row. Holding that row first makes them take
        // turns: the number is read again once the row is ours.
        ReservaModelo(TBuscaDav, numeracao.IDModelo);
        numeracao = BuscaNumeracao(Dav.TipoDav());
    }
    return numeracao;
}

bool TServerMethods1::SalvaDavs(std::unique_ptr<TListaDav> Lista) {
    if (!Lista) return false;

    platform::db::Connection conexao(FDConnection1.params());
    platform::db::Transaction transacao(conexao);
    platform::db::Query TBusca(conexao, &transacao);
    platform::db::Query TBuscaDav(conexao, &transacao);
    platform::db::Query TBuscaDavItens(conexao, &transacao);
    platform::db::Query TBuscaDavOperacao(conexao, &transacao);
    platform::db::Query TBuscaVeiculo(conexao, &transacao);

    // A failed start is not fatal: each DAV's statements then fail on their own and answer
    // for it.
    IniciaSemFalhar(transacao);

    // Whether something was written since the last commit-retaining: only then can a failed
    // final commit lose work.
    bool pendente = false;
    auto tornaDuravel = [&] {
        transacao.commitRetaining();
        pendente = false;
    };

    for (auto& posicao : Lista->ListaDav()) {
        // Freed once handled, whether it was stored or failed.
        std::unique_ptr<TDav> dav = std::move(posicao);
        if (!dav) continue;
        try {
            const TNumeracaoDoc numeracao = NumeracaoDav(TBuscaDav, *dav);
            const int32_t idNF = ChaveDocumentoDav(TBusca, *dav);
            const int32_t idVeiculo = GravaVeiculoDav(TBusca, TBuscaVeiculo, *dav);
            pendente = true;

            SalvaDocumentoDav(TBuscaDav, *dav, idNF, numeracao, idVeiculo);

            FechaNumeracaoDav(TBuscaDav, *dav, idNF, numeracao, tornaDuravel);
            if (SalvaItensDav(TBusca, TBuscaDavItens, transacao, dav->Itens(), idNF) > 0)
                pendente = false;

            GravaOperacoesDav(TBusca, TBuscaDavOperacao, *dav, idNF, tornaDuravel);
        } catch (const std::exception&) {
            // Undoes the failing DAV back to its last durable point; the DAVs before it stay.
            // The failure answers for the post.
            DesfazSemFalhar(transacao);
            throw;
        }
    }

    try {
        transacao.commit();
    } catch (const std::exception&) {
        // Everything up to the last commit-retaining is stored already; the answer tells the
        // client only whether something of this post was lost.
        if (pendente) return false;
    }
    return true;
}
