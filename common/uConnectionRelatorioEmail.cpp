// The report preview's e-mail button: the prepared report as a PDF attached to the e-mail form.

#include <QHBoxLayout>
#include <QIcon>
#include <QSizePolicy>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "common/uConnectionRelatorio.h"
#include "common/uEmail.h"
#include "common/uMensagem.h"
#include "common/uSistema.h"
#include "platform/dataset/Field.h"
#include "platform/report/Report.h"
#include "platform/reportui/PreviewWindow.h"
#include "platform/system/System.h"
#include "platform/text/Text.h"

namespace {

constexpr size_t kMaxAnexo = 255;  // characters of EMAIL_ANEXOS.ANEXO

// A new, empty "RELATORIO<n>.pdf" in the folder that no other run, of this program or another,
// can be given at the same time: the file is created exclusively, and a number already taken
// moves on to the next. The suite's numbers are 0 to 99; past them the numbers go on.
std::string NovoArquivoPdf(const std::string& pasta) {
    const int inicio = platform::system::randomBelow(100);
    for (int i = 0; i < 10000; ++i) {
        const int n = i < 100 ? (inicio + i) % 100 : i;
        const std::string caminho = pasta + "RELATORIO" + std::to_string(n) + ".pdf";
        const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return caminho;
        }
        if (errno != EEXIST)
            throw std::runtime_error("não foi possível criar " + caminho + ": " +
                                     std::strerror(errno));
    }
    throw std::runtime_error("nenhum nome livre para o PDF em " + pasta);
}

// Removes the file when it goes, whatever happened before.
class ApagaAoSair {
public:
    explicit ApagaAoSair(std::string caminho) : m_caminho(std::move(caminho)) {}
    ~ApagaAoSair() {
        std::error_code ec;
        std::filesystem::remove(m_caminho, ec);
    }
    ApagaAoSair(const ApagaAoSair&) = delete;
    ApagaAoSair& operator=(const ApagaAoSair&) = delete;

private:
    std::string m_caminho;
};

// Releases the e-mail form when it goes, whatever happened before.
struct LiberaEmail {
    ~LiberaEmail() { LiberaObjeto(frmEmail); }
};

}  // namespace

void TAmbienteRelatorio::frxRelatorioPreview(platform::reportui::PreviewWindow& Preview) {
    QToolBar* barra = Preview.toolbar();
    auto* espaco = new QWidget(barra);
    espaco->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    barra->addWidget(espaco);
    auto* botao = new QToolButton(barra);
    botao->setObjectName("btEnviarEmail");
    botao->setText("Enviar Email");
    botao->setIcon(barra->style()->standardIcon(QStyle::SP_DialogSaveButton));
    botao->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    botao->setFixedWidth(std::max(85, botao->sizeHint().width()));
    barra->addWidget(botao);
    QObject::connect(botao, &QToolButton::clicked, &Preview, [this] {
        // The failure ends here, at the button: the operator reads it, the preview stays.
        try {
            ButtonClick();
        } catch (const std::exception& e) {
            MostraMensagem(ERR_OTHER, "Não foi possível enviar o relatório por e-mail!",
                           "ERRO NO RELATÓRIO", e.what(), "", 0, "999", false);
        }
    });
}

void TAmbienteRelatorio::ButtonClick() {
    if (Tag != 0) return;
    Tag = 1;
    try {
        GerenciadorEmail();
    } catch (...) {
        Tag = 0;
        throw;
    }
    Tag = 0;
}

void TAmbienteRelatorio::GerenciadorEmail() {
    if (!frmEmail) frmEmail = new TfrmEmail(FDConnection1);
    LiberaEmail libera;

    const std::string pasta = platform::system::programFolder() + "/Relatorios/";
    std::filesystem::create_directories(pasta);
    const std::string arquivo = NovoArquivoPdf(pasta);
    ApagaAoSair apaga(arquivo);
    if (platform::text::utf16Length(arquivo) > kMaxAnexo)
        throw std::runtime_error("o caminho do PDF passa de " + std::to_string(kMaxAnexo) +
                                 " caracteres: " + arquivo);
    frxRelatorio.exportPdf(arquivo);

    auto& anexos = frmEmail->cdsAnexo;
    anexos.close();
    anexos.open();
    anexos.clear();
    frmEmail->Relatorio = 999;
    anexos.append();
    anexos.field("ANEXO").setValue(arquivo);
    anexos.post();
    frmEmail->exec();
    // The preview the button belongs to stays open on the same pages: nothing to show again.
}
