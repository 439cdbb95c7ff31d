// The in-memory dataset beside a plain std::vector of structs doing the same work: loading
// 100,000 rows of 10 columns (through the typed setters, and through the generic one),
// locating rows by an integer key and by a text key, and walking every row to add up a money
// column. The two sides take turns and each measurement is the best
// of several runs; the last column is the dataset's time over the vector's.
// Usage: bench_dataset [rows] [locates]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/Dataset.h"

using platform::Currency;
using platform::dataset::Dataset;
using platform::dataset::Field;
using platform::dataset::FieldType;
using platform::dataset::Value;

namespace {

struct Produto {
    int32_t id;
    int64_t estoque;
    std::string descricao;
    std::string unidade;
    Currency preco;
    Currency custo;
    double fator;
    double cadastro;
    bool ativo;
    std::string obs;
};

// The values of row i, the same for both sides.
struct Row {
    char descricao[64];
    char unidade[8];
    char obs[32];
    int32_t id;
    int64_t estoque;
    Currency preco, custo;
    double fator, cadastro;
    bool ativo;
};

Row makeRow(int i) {
    Row r;
    std::snprintf(r.descricao, sizeof r.descricao, "PRODUTO DE TESTE NUMERO %d", i);
    std::snprintf(r.unidade, sizeof r.unidade, "%s", i % 3 ? "UN" : "KG");
    std::snprintf(r.obs, sizeof r.obs, "%s", i % 10 ? "" : "CONFERIR ESTOQUE");
    r.id = i;
    r.estoque = 1000000000LL + i;
    r.preco = Currency::fromRaw(i * 99LL);
    r.custo = Currency::fromRaw(i * 51LL);
    r.fator = 1.0 + i % 7;
    r.cadastro = 45000 + i % 365;
    r.ativo = i % 5 != 0;
    return r;
}

double timeMs(const std::function<void()>& work) {
    auto t0 = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
    return d.count();
}

void print(const char* what, double vectorMs, double datasetMs) {
    std::printf("%-34s %10.2f ms %10.2f ms %7.2fx\n", what, vectorMs, datasetMs,
                datasetMs / vectorMs);
}

void defineFields(Dataset& ds) {
    auto& d = ds.fieldDefs();
    d.add("ID", FieldType::Integer);
    d.add("ESTOQUE", FieldType::LargeInt);
    d.add("DESCRICAO", FieldType::Text, 60);
    d.add("UNIDADE", FieldType::Text, 6);
    d.add("PRECO", FieldType::Currency);
    d.add("CUSTO", FieldType::Currency);
    d.add("FATOR", FieldType::Float);
    d.add("CADASTRO", FieldType::Date);
    d.add("ATIVO", FieldType::Boolean);
    d.add("OBS", FieldType::Text, 30);
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int locates = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int runs = 7;

    std::vector<int> keys;
    unsigned seed = 12345;
    for (int k = 0; k < locates; ++k) {
        seed = seed * 1103515245u + 12345u;
        keys.push_back(static_cast<int>(seed % static_cast<unsigned>(rows)));
    }
    std::vector<std::string> textKeys;
    for (int k = 0; k < locates / 10; ++k)
        textKeys.push_back(makeRow(keys[static_cast<size_t>(k)]).descricao);

    // The input, made once, so that only the loading is timed.
    std::vector<Row> input;
    input.reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) input.push_back(makeRow(i));

    // --- the work, each side ---
    std::vector<Produto> vec;
    Dataset ds;
    defineFields(ds);
    long found = 0, dsFound = 0;
    Currency vecSum, dsSum;

    auto vecLoad = [&] {
        vec.clear();
        vec.shrink_to_fit();
        vec.reserve(input.size());  // the vector's best case: the dataset is not told the count
        for (const Row& r : input)
            vec.push_back(Produto{r.id, r.estoque, r.descricao, r.unidade, r.preco, r.custo,
                                  r.fator, r.cadastro, r.ativo, r.obs});
    };
    auto dsLoad = [&] {
        ds.createDataset();
        Field* f[10];
        for (size_t i = 0; i < 10; ++i) f[i] = &ds.field(i);
        for (const Row& r : input) {
            ds.append();
            f[0]->setInteger(r.id);
            f[1]->setLargeInt(r.estoque);
            f[2]->setString(r.descricao);
            f[3]->setString(r.unidade);
            f[4]->setCurrency(r.preco);
            f[5]->setCurrency(r.custo);
            f[6]->setFloat(r.fator);
            f[7]->setDate(r.cadastro);
            f[8]->setBoolean(r.ativo);
            f[9]->setString(r.obs);
            ds.post();
        }
    };
    // The same through the generic setter, which converts each value and runs any events.
    auto dsLoadValues = [&] {
        ds.createDataset();
        Field* f[10];
        for (size_t i = 0; i < 10; ++i) f[i] = &ds.field(i);
        for (const Row& r : input) {
            ds.append();
            f[0]->setValue(r.id);
            f[1]->setValue(r.estoque);
            f[2]->setValue(r.descricao);
            f[3]->setValue(r.unidade);
            f[4]->setValue(r.preco);
            f[5]->setValue(r.custo);
            f[6]->setValue(r.fator);
            f[7]->setValue(Value::date(r.cadastro));
            f[8]->setValue(Value::boolean(r.ativo));
            f[9]->setValue(r.obs);
            ds.post();
        }
    };
    auto vecLocate = [&] {
        for (int key : keys) {
            auto it = std::find_if(vec.begin(), vec.end(),
                                   [key](const Produto& p) { return p.id == key; });
            found += it != vec.end();
        }
    };
    auto dsLocate = [&] {
        for (int key : keys) dsFound += ds.locate("ID", key);
    };
    auto vecLocateText = [&] {
        for (const std::string& key : textKeys) {
            auto it = std::find_if(vec.begin(), vec.end(),
                                   [&key](const Produto& p) { return p.descricao == key; });
            found += it != vec.end();
        }
    };
    auto dsLocateText = [&] {
        for (const std::string& key : textKeys) dsFound += ds.locate("DESCRICAO", key);
    };
    auto vecWalk = [&] {
        vecSum = Currency();
        for (const Produto& p : vec) vecSum += p.preco;
    };
    auto dsWalk = [&] {
        dsSum = Currency();
        Field& preco = ds.field("PRECO");
        for (ds.first(); !ds.eof(); ds.next()) dsSum += preco.asCurrency();
    };

    // The two sides take turns, so that both meet the same load of a shared machine.
    struct Pair {
        const char* what;
        std::function<void()> vector, dataset;
        double vectorMs = 1e300, datasetMs = 1e300;
    } pairs[] = {
        {"load, generic setValue", vecLoad, dsLoadValues},
        {"load (append, set 10 fields, post)", vecLoad, dsLoad},
        {"locate by integer key", vecLocate, dsLocate},
        {"locate by text key", vecLocateText, dsLocateText},
        {"walk every row, add a money column", vecWalk, dsWalk},
    };
    for (int k = 0; k < runs; ++k)
        for (Pair& p : pairs) {
            p.vectorMs = std::min(p.vectorMs, timeMs(p.vector));
            p.datasetMs = std::min(p.datasetMs, timeMs(p.dataset));
        }
    found /= runs;
    dsFound /= runs;

    if (found != dsFound || vecSum != dsSum || ds.recordCount() != static_cast<size_t>(rows)) {
        std::fprintf(stderr, "the two sides disagree\n");
        return 1;
    }
    std::printf("%d rows of 10 columns, %d locates by integer, %zu by text; best of %d runs\n",
                rows, locates, textKeys.size(), runs);
    std::printf("%-34s %13s %13s %8s\n", "", "std::vector", "Dataset", "ratio");
    for (const Pair& p : pairs) print(p.what, p.vectorMs, p.datasetMs);
    print("load + integer locates", pairs[1].vectorMs + pairs[2].vectorMs,
          pairs[1].datasetMs + pairs[2].datasetMs);
    return 0;
}
