#pragma once

// Child processes of the tests: the program itself, a virtual X display, a browser. Each one is
// killed (SIGKILL) and reaped when its object goes, so that no test leaves a process behind
// holding the embedded database engine's lock.
//
//     DisplayVirtual tela;                                   // Xvfb on a free display number
//     Processo programa({pasta + "/comunicador"}, {.ambiente = {"DISPLAY=" + tela.nome()}});
//     programa.sinal(SIGTERM);
//     std::optional<int> status = programa.espera(std::chrono::seconds(5));

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

//! The full path of a program found on PATH, or the empty text.
inline std::string programaNoPath(const std::string& nome) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t pos = 0; pos <= dirs.size();) {
        size_t fim = dirs.find(':', pos);
        if (fim == std::string::npos) fim = dirs.size();
        std::string candidato = dirs.substr(pos, fim - pos) + "/" + nome;
        if (::access(candidato.c_str(), X_OK) == 0) return candidato;
        pos = fim + 1;
    }
    return {};
}

class Processo {
public:
    struct Opcoes {
        //! "NAME=value" entries that replace or join the test's own environment.
        std::vector<std::string> ambiente;
        //! The file that receives standard output and error; empty: /dev/null.
        std::string saida;
        //! Descriptors of the test handed to the child: {the test's, the child's number}.
        std::vector<std::pair<int, int>> descritores;
    };

    //! Starts argv[0] (a path) with its arguments; throws when it cannot be started.
    explicit Processo(const std::vector<std::string>& argv, Opcoes opcoes = {}) {
        // Everything the child needs is made before fork: after it, only system calls.
        std::vector<std::string> ambiente;
        for (char** e = environ; *e; ++e) {
            std::string entrada = *e;
            bool trocada = false;
            for (const auto& nova : opcoes.ambiente)
                if (entrada.compare(0, nova.find('=') + 1, nova, 0, nova.find('=') + 1) == 0)
                    trocada = true;
            if (!trocada) ambiente.push_back(entrada);
        }
        for (const auto& nova : opcoes.ambiente) ambiente.push_back(nova);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> env;
        for (auto& e : ambiente) env.push_back(e.data());
        env.push_back(nullptr);
        const std::string saida = opcoes.saida.empty() ? "/dev/null" : opcoes.saida;
        int maior = 2;
        for (const auto& [de, para] : opcoes.descritores) maior = std::max(maior, para);

        m_pid = ::fork();
        if (m_pid < 0) throw std::runtime_error("fork failed");
        if (m_pid == 0) {
            ::setpgid(0, 0);  // its own group: a signal meant for the test stays away from it
            std::vector<std::pair<int, int>> altos;
            for (const auto& [de, para] : opcoes.descritores)
                altos.emplace_back(::fcntl(de, F_DUPFD, 100), para);
            for (const auto& [alto, para] : altos) ::dup2(alto, para);
            int nulo = ::open("/dev/null", O_RDONLY);
            ::dup2(nulo, 0);
            int arquivo = ::open(saida.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(arquivo, 1);
            ::dup2(arquivo, 2);
            ::close_range(static_cast<unsigned>(maior) + 1, ~0U, 0);
            ::execve(args[0], args.data(), env.data());
            ::_exit(127);
        }
    }
    //! Kills what is left of the process and of the children it started (its process group).
    ~Processo() {
        if (m_pid > 0 && !m_status) {
            ::kill(-m_pid, SIGKILL);
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    Processo(const Processo&) = delete;
    Processo& operator=(const Processo&) = delete;

    pid_t pid() const { return m_pid; }
    void sinal(int s) {
        if (!m_status) ::kill(m_pid, s);
    }
    //! Waits up to the limit for the process to end: its wait status, or nothing while it lives.
    std::optional<int> espera(std::chrono::milliseconds limite) {
        const auto fim = std::chrono::steady_clock::now() + limite;
        while (!m_status) {
            int status = 0;
            pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_status = status;
                break;
            }
            if (std::chrono::steady_clock::now() >= fim) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_status;
    }
    bool vivo() { return !espera(std::chrono::milliseconds(0)); }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

//! A virtual X display (Xvfb) on a display number that Xvfb picks free.
class DisplayVirtual {
public:
    DisplayVirtual() {
        const std::string xvfb = programaNoPath("Xvfb");
        if (xvfb.empty()) throw std::runtime_error("Xvfb is not installed (scripts/setup)");
        int canal[2];
        if (::pipe2(canal, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        m_xvfb.emplace(std::vector<std::string>{xvfb, "-displayfd", "3", "-screen", "0",
                                                "1024x768x24", "-nolisten", "tcp"},
                       Processo::Opcoes{{}, {}, {{canal[1], 3}}});
        ::close(canal[1]);
        std::string numero;
        pollfd p{canal[0], POLLIN, 0};
        const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (numero.find('\n') == std::string::npos && std::chrono::steady_clock::now() < fim) {
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[16];
            ssize_t n = ::read(canal[0], buf, sizeof buf);
            if (n <= 0) break;
            numero.append(buf, static_cast<size_t>(n));
        }
        ::close(canal[0]);
        if (numero.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start");
        m_nome = ":" + numero.substr(0, numero.find('\n'));
    }
    //! ":<number>", for DISPLAY.
    const std::string& nome() const { return m_nome; }
    //! Ends the display at once, as a crashed X server or a closed session would.
    void derruba() { m_xvfb->sinal(SIGKILL); }

private:
    std::optional<Processo> m_xvfb;
    std::string m_nome;
};

}  // namespace testsupport
