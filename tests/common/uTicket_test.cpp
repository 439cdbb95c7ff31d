#include "common/uTicket.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NomeMes, NamesAndAbbreviations) {
    static const struct {
        int mes;
        int abrevia;
        const char* esperado;
    } kCases[] = {
        {1, 0, "Janeiro"},  {2, 0, "Fevereiro"}, {3, 0, "Março"},     {4, 0, "Abril"},
        {5, 0, "Maio"},     {6, 0, "Junho"},     {7, 0, "Julho"},     {8, 0, "Agosto"},
        {9, 0, "Setembro"}, {10, 0, "Outubro"},  {11, 0, "Novembro"}, {12, 0, "Dezembro"},
        {1, 1, "Jan"},      {3, 1, "Mar"},       {5, -1, "Mai"},      {12, 7, "Dez"},
        {0, 0, ""},         {13, 1, ""},         {65535, 0, ""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(NomeMes(static_cast<uint16_t>(c.mes), c.abrevia), c.esperado) << c.mes;
}

TEST(TBoletoRemessas, ClearZeroesEverything) {
    TBoletoRemessas b{1, 2, 45000.5, 3, 4, platform::Currency::fromInt(10), 5, "Banco"};
    b.Clear();
    EXPECT_EQ(b.ID, 0);
    EXPECT_EQ(b.NUMEROORDEM, 0);
    EXPECT_EQ(b.DATA, 0);
    EXPECT_EQ(b.QUANTIDADE, 0);
    EXPECT_EQ(b.IDCARTEIRABOLETO, 0);
    EXPECT_EQ(b.VALORTOTAL, platform::Currency());
    EXPECT_EQ(b.IDBANCO, 0);
    EXPECT_TRUE(b.BANCO.empty());
}

TEST(TUPDATETABELAS, ClearEmptiesUnitList) {
    ListaUpdateTabelas = {{1, "PRODUTOS", "u", true, 2, 1}, {2, "PESSOAS", "v", false, 3, 3}};
    TUPDATETABELAS avulso{9, "NF", "w", true, 5, 4};
    avulso.Clear();
    EXPECT_TRUE(ListaUpdateTabelas.empty());
    EXPECT_EQ(avulso.IDTABELAS, 9);
    EXPECT_EQ(avulso.TABELA, "NF");

    // called on an element of the list itself
    ListaUpdateTabelas = {{1, "PRODUTOS", "u", true, 2, 1}, {2, "PESSOAS", "v", false, 3, 3}};
    ListaUpdateTabelas[1].Clear();
    EXPECT_TRUE(ListaUpdateTabelas.empty());
}

TEST(UnitVariables, StartEmpty) {
    EXPECT_TRUE(varTipoLancamento.TIPO.empty());
    EXPECT_EQ(varTipoLancamento.VALOR, platform::Currency());
    EXPECT_EQ(varRotas.ID, 0);
    EXPECT_FALSE(varRotas.NOVODELIVERY);
    EXPECT_TRUE(ListaProdutoControle.empty());
    EXPECT_TRUE(ListaManifestoDest.empty());
    EXPECT_TRUE(ListaProdutoEstoque.empty());
    EXPECT_EQ(varBoletoRemessas.ID, 0);
    EXPECT_TRUE(ListaSincDPL.empty());
    EXPECT_TRUE(ListaDeleteDPL.empty());
    EXPECT_TRUE(ListaMoedaCotacao.empty());
    EXPECT_TRUE(ListaProdutoGrade.empty());
    EXPECT_TRUE(ListaDadosFB5_0.empty());
    EXPECT_TRUE(varConverterParaNF.MODELO.empty());
}

}  // namespace
