/*
 * Drives a link over a fake serial driver whose clock moves only as the code waits or the test
 * advances it, so times can be checked to the millisecond. The reply to a frame is scripted first,
 * then an exchange runs, and the driver's call records and the trace show what went over the line
 * and when. The thread through most tests is the debt: an exchange that fails or is not read to
 * its end leaves a reply owed, and the next one must then get a known reply to kSincronizacion
 * before its own frame goes out. That debt lives in the link object, while the receive queue
 * belongs to the port, so cases that share a port have to clean both.
 */
#include "LinkFixture.h"
#include "link/Ordenes.h"
#include "link/Trama.h"
#include "platform/Cancelacion.h"
#include "support/Casos.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace plcmon::link {
namespace {

using testsupport::FakeDriver;
using Call = FakeDriver::Call;

// Reading ends at the first carriage return, which is taken off the queue but kept out of the
// returned text. The text itself is not judged here; refusing a reply is the work of EnviarOrden.
TEST_F(LinkTest, LeerRespuestaReadsUpToTheCarriageReturn) {
    const struct {
        const char* nombre;
        std::string linea;
        std::string respuesta;
        std::string queda; // left in the receive queue
    } casos[] = {
        {"normal reply", "@00SC0050*\r", "@00SC0050*", ""},
        {"carriage return first", "\r@00SC0050*\r", "", "@00SC0050*\r"},
        {"error reply unchanged", "@00RR1341*\r", "@00RR1341*", ""},
        {"stops at the first carriage return", "@00SC0050*\rxyz", "@00SC0050*", "xyz"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // The second case leaves a whole reply in the queue. Without this flush the third case
        // would read that one instead of its own.
        com.Vaciar();
        traza.registros.clear();
        driver.Deliver(caso.linea);
        EXPECT_EQ(enlace.LeerRespuesta(), caso.respuesta);
        EXPECT_EQ(driver.InQueue(), caso.queda);
        ASSERT_EQ(traza.registros.size(), 1u);
        EXPECT_EQ(traza.registros[0].sentido, Sentido::Leido);
        EXPECT_EQ(traza.registros[0].bytes, caso.respuesta);
        EXPECT_EQ(traza.registros[0].fin, FinRespuesta::Completa);
    }
}

TEST_F(LinkTest, LeerRespuestaAsksForOneCharacterAtATimeWith300ms) {
    driver.Deliver("@00SC0050*\r");
    enlace.LeerRespuesta();
    const auto lecturas = driver.Records(Call::ReadComm);
    // Ten characters and the carriage return make 11 reads. Asking for one at a time is what keeps
    // bytes behind the carriage return in the queue, as the "xyz" case above needs.
    ASSERT_EQ(lecturas.size(), 11u);
    for (const auto& r : lecturas) {
        EXPECT_EQ(r.arg, 1);
    }
}

TEST_F(LinkTest, SixtyCharactersGiveTheFirst48AndTheRestWaitsForTheNextFlush) {
    std::string sesenta;
    // The letters run through the alphabet, so a cut in the wrong place shows: the 49th character
    // is 'W' (48 % 26 = 22), and the 12 left over read "WXYZABCDEFGH".
    for (int i = 0; i < 60; ++i) {
        sesenta += static_cast<char>('A' + i % 26);
    }
    driver.Deliver(sesenta);
    const std::uint32_t inicio = driver.Now();
    EXPECT_EQ(enlace.LeerRespuesta(), sesenta.substr(0, 48));
    // A full reply buffer ends the read like a carriage return does, without sitting out the 300
    // ms of silence. The trace tells the two apart as Cortada and Completa.
    EXPECT_EQ(driver.Now(), inicio) << "returns as soon as the 48th has arrived";
    EXPECT_EQ(driver.InQueue(), sesenta.substr(48));
    ASSERT_EQ(traza.registros.size(), 1u);
    EXPECT_EQ(traza.registros[0].fin, FinRespuesta::Cortada);

    // The rest of the cut reply is owed: the next exchange checks the step first.
    const std::string trama = FormarTrama("@00SC02");
    driver.OnWrite(kSincronizacion, kRespuestaSincronizacion, 8);
    driver.OnWrite(trama, "@00SC0050*\r", 8);
    EXPECT_EQ(enlace.EnviarOrden(trama), "@00SC0050*");
    // Written() holds all the frames run together, so this fixes both the order and that nothing
    // else was sent.
    EXPECT_EQ(driver.Written(), kSincronizacion + trama);
}

TEST_F(LinkTest, SilenceInTheMiddleOfAReplyTimesOut300msAfterTheLastCharacter) {
    driver.SetTick(0xFFFFFF00u); // the silence spans the wrap of the tick count
    const std::uint32_t inicio = driver.Now();
    const std::string parte = "@00RR";
    // The five characters come at 0, 40, 80, 120 and 160 ms. The wait starts afresh at each one,
    // so the read gives up at 160 + 300 = 460 ms; one deadline for the whole reply would have
    // ended it at 300.
    for (std::size_t i = 0; i < parte.size(); ++i) {
        driver.Deliver(parte.substr(i, 1), static_cast<std::uint32_t>(40 * i));
    }
    // A marker that must survive: the read throws, so the assignment does not take place. The
    // partial text goes to the trace alone.
    std::string leido = "x";
    EXPECT_EQ(Mensaje([&] { leido = enlace.LeerRespuesta(); }), "Timeout");
    EXPECT_EQ(leido, "x") << "nothing is returned";
    // The count starts 256 ms before it wraps and ends at 204. Unsigned subtraction still gives
    // 460, where comparing the two ticks directly would go wrong.
    EXPECT_EQ(static_cast<std::uint32_t>(driver.Now() - inicio), 4 * 40u + 300u);
    ASSERT_EQ(traza.registros.size(), 1u);
    EXPECT_EQ(traza.registros[0].bytes, parte);
    EXPECT_EQ(traza.registros[0].fin, FinRespuesta::Timeout);
    EXPECT_EQ(traza.registros[0].ms, driver.Now());
}

// The failure carries the same message as a silent line, so a caller cannot tell a quit from a
// time-out by the text; what differs is that no time passes.
TEST_F(LinkTest, PendingQuitGivesTimeoutAtOnce) {
    driver.SetQuit(true);
    const std::uint32_t inicio = driver.Now();
    EXPECT_EQ(Mensaje([&] { enlace.LeerRespuesta(); }), "Timeout");
    EXPECT_EQ(driver.Now(), inicio);
}

TEST_F(LinkTest, EnviarOrdenFlushesBeforeItWrites) {
    const std::string trama = FormarTrama("@00RR00000001");
    // Left in the queue, this would be the first thing read after the write and would be taken for
    // the answer to the new frame.
    driver.Deliver("@00RR0000FFFF00*\r"); // an answer nobody read
    driver.OnWrite(trama, "@00RR0080254F*\r", 12);
    EXPECT_EQ(enlace.EnviarOrden(trama), "@00RR0080254F*");
    // Two flush calls come first, so index 2 is the write. All the flushing is done before it; a
    // flush after the write could take the start of the reply.
    EXPECT_EQ(driver.Sequence({Call::FlushComm, Call::WriteComm, Call::ReadComm}).at(2), Call::WriteComm);
    EXPECT_EQ(driver.Records(Call::FlushComm).size(), 2u);
    // The frame alone was written: an unread answer in the queue is not a debt, so no check of the
    // step goes before it.
    EXPECT_EQ(driver.Written(), trama);
}

// The port is refused before anything is written or traced, so the trace does not show a frame
// that did not go out.
TEST_F(LinkTest, EnviarOrdenOnAClosedPortWritesNothing) {
    com.Cerrar();
    EXPECT_EQ(Mensaje([&] { enlace.EnviarOrden(FormarTrama("@00SC02")); }),
              "Operación no disponible en puerto desconectado");
    EXPECT_EQ(driver.Written(), "");
    EXPECT_TRUE(driver.Records(Call::WriteComm).empty());
    EXPECT_TRUE(traza.registros.empty());
}

TEST_F(LinkTest, TraceStampsFramesAndRepliesWithTheTick) {
    driver.SetTick(5000);
    // The drain time shows in neither stamp: the frame is stamped 5000, when it is written, and
    // the reply 5030, which is the write plus its 30 ms.
    driver.SetDrainMs(2);
    const std::string trama = FormarTrama("@00SC02");
    driver.OnWrite(trama, "@00SC0050*\r", 30);
    enlace.EnviarOrden(trama);
    ASSERT_EQ(traza.registros.size(), 2u);
    EXPECT_EQ(traza.registros[0].sentido, Sentido::Escrito);
    EXPECT_EQ(traza.registros[0].bytes, trama);
    EXPECT_EQ(traza.registros[0].ms, 5000u);
    EXPECT_EQ(traza.registros[1].sentido, Sentido::Leido);
    EXPECT_EQ(traza.registros[1].bytes, "@00SC0050*");
    EXPECT_EQ(traza.registros[1].ms, 5030u);

    enlace.SetTraza(nullptr); // no sink: the exchange works the same, nothing recorded
    // The reply was scripted without a count, so it also answers this second write of the same
    // frame.
    EXPECT_EQ(enlace.EnviarOrden(trama), "@00SC0050*");
    EXPECT_EQ(traza.registros.size(), 2u);
}

TEST_F(LinkTest, AFailedReplySaysWhatWasWrongWithThePortAndTheBytes) {
    const std::string trama = FormarTrama("@00RR00000001");
    // Right in all but the station number. The FCS is an exclusive or of the characters, so
    // changing '0' to '7' turns 4F into 48; with 4F left in place the reply would fail on its FCS
    // and not on whose it is.
    driver.OnWrite(trama, "@07RR00802548*\r", 5);
    try {
        enlace.EnviarOrden(trama);
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Respuesta a otra orden");
        // The detail names the port and quotes both the reply and the frame it was read for, each
        // without its carriage return.
        EXPECT_EQ(e.Detail(), "COM1: \"@07RR00802548*\" in reply to \"@00RR0000000141*\"");
    }
    // The reply itself is traced like any other.
    ASSERT_EQ(traza.registros.size(), 2u);
    EXPECT_EQ(traza.registros[1].bytes, "@07RR00802548*");
    // The way a read ended and the verdict on its content are separate: a refused reply is still a
    // complete one.
    EXPECT_EQ(traza.registros[1].fin, FinRespuesta::Completa);
}

// --- what earlier commands leave on the line --------------------------------

const std::string kEntradas = FormarTrama("@00RR00000001");

// The tick of each frame written, in order.
std::vector<std::uint32_t> Escrituras(const FakeDriver& driver) {
    std::vector<std::uint32_t> ticks;
    for (const auto& r : driver.Records(Call::WriteComm)) {
        ticks.push_back(r.tick);
    }
    return ticks;
}

// The frames written, in order.
std::vector<std::string> Tramas(const FakeDriver& driver) {
    std::vector<std::string> tramas;
    for (const auto& r : driver.Records(Call::WriteComm)) {
        tramas.push_back(r.data);
    }
    return tramas;
}

// Counts what was thrown away as belonging to no current exchange; replies that were read and then
// refused are not among them.
std::size_t Descartadas(const TrazaGrabada& traza) {
    return static_cast<std::size_t>(
        std::count_if(traza.registros.begin(), traza.registros.end(),
                      [](const auto& r) { return r.fin == FinRespuesta::Descartada; }));
}

TEST_F(LinkTest, ALateReplyIsThrownAwayByTheCheckOfTheStepNotTakenForTheNextExchange) {
    driver.SetTick(1000);
    // Replies now queue behind one another. The check written at 1300 would be answered at 1306,
    // but the late reply comes at 1350, so the check's comes at 1350 + 6 = 1356.
    driver.SetInOrder(true);
    // Used once. The second write of the same frame falls through to the next line's reply, whose
    // different word shows which of the two was decoded.
    driver.OnWrite(kEntradas, "@00RR0080254F*\r", 350, 1); // 50 ms after the time-out
    driver.OnWrite(kEntradas, "@00RR00000040*\r", 6);
    driver.OnWrite(kSincronizacion, kRespuestaSincronizacion, 6);
    EXPECT_EQ(Mensaje([&] { enlace.EnviarOrden(kEntradas); }), "Timeout");
    EXPECT_EQ(enlace.RespuestasDebidas(), 1);
    traza.registros.clear();

    EXPECT_EQ(enlace.EnviarOrden(kEntradas), "@00RR00000040*");
    EXPECT_EQ(enlace.RespuestasDebidas(), 0);
    // The check went out at once after the time-out, the request once the
    // check's reply had come behind the late one.
    EXPECT_EQ(Escrituras(driver), (std::vector<std::uint32_t>{1000, 1300, 1356}));
    EXPECT_EQ(Tramas(driver), (std::vector<std::string>{kEntradas, kSincronizacion, kEntradas}));
    // In order: the check written, the late reply thrown away, the check's own reply, the request
    // written, and its reply.
    ASSERT_EQ(traza.registros.size(), 5u);
    EXPECT_EQ(traza.registros[0].bytes, kSincronizacion);
    EXPECT_EQ(traza.registros[1].bytes, "@00RR0080254F*"); // thrown away
    EXPECT_EQ(traza.registros[1].fin, FinRespuesta::Descartada);
    EXPECT_EQ(traza.registros[1].vuelta, 350) << "as old as its own frame, not 50 ms after the check";
    // The scripted reply ends in a carriage return, which the trace does not keep.
    EXPECT_EQ(traza.registros[2].bytes,
              kRespuestaSincronizacion.substr(0, kRespuestaSincronizacion.size() - 1));
    EXPECT_EQ(traza.registros[2].fin, FinRespuesta::Completa);
    EXPECT_EQ(traza.registros[4].bytes, "@00RR00000040*");
    EXPECT_EQ(traza.registros[4].vuelta, 6);
}

TEST_F(LinkTest, WhatEachLeftoverAsksOfTheNextExchange) {
    const struct {
        const char* nombre;
        std::function<void(TEnlace&)> antes; // leaves something owed, or not
        bool comprueba;                      // the check of the step goes first
        std::size_t descartadas;             // what it throws away
    } casos[] = {
        {"a good reply: nothing",
         [&](TEnlace& e) {
             // The count of 1 here and in the cases below uses the reply up, so that the exchange
             // under test gets the one scripted for it later.
             driver.OnWrite(kEntradas, "@00RR0080254F*\r", 6, 1);
             e.EnviarOrden(kEntradas);
         },
         false, 0},
        {"a time-out, the reply never comes", [&](TEnlace& e) { Mensaje([&] { e.EnviarOrden(kEntradas); }); },
         true, 0},
        {"a time-out, the reply 50 ms after it",
         [&](TEnlace& e) {
             driver.OnWrite(kEntradas, "@00RR0080254F*\r", 350, 1);
             Mensaje([&] { e.EnviarOrden(kEntradas); });
         },
         true, 1},
        {"run mode, its reply after 40 ms",
         [&](TEnlace& e) {
             // ModoRun does not wait for its reply, so one is owed whether or not a PLC is there
             // to send it.
             driver.OnWrite(FormarTrama(kModoRun), "@00SC0050*\r", 40, 1);
             e.ModoRun();
         },
         true, 1},
        {"run mode with no PLC", [](TEnlace& e) { e.ModoRun(); }, true, 0},
        {"initialize, which has no reply: nothing", [](TEnlace& e) { e.Inicializa(); }, false, 0},
        {"an error end code, a whole reply: nothing",
         [&](TEnlace& e) {
             // The end code is an error but the FCS is right and the line is complete, so the
             // exchange throws and still owes nothing. The malformed and mismatched replies
             // further down do leave a debt.
             driver.OnWrite(kEntradas, "@00RR1342*\r", 6, 1);
             Mensaje([&] { e.EnviarOrden(kEntradas); });
         },
         false, 0},
        {"an echo, the reply 40 ms behind it",
         [&](TEnlace& e) {
             // The frame itself comes back at once and fails the exchange, while the true answer
             // is still 40 ms away; the check has to get past it.
             driver.OnWrite(kEntradas, "@00RR0000000141*\r", 0, 1);
             driver.Deliver("@00RR0080254F*\r", 40);
             Mensaje([&] { e.EnviarOrden(kEntradas); });
         },
         true, 1},
        {"a reply cut at 48 characters, its end 30 ms later",
         [&](TEnlace& e) {
             driver.OnWrite(kEntradas, std::string(50, '0'), 0, 1);
             driver.Deliver("\r", 30);
             Mensaje([&] { e.EnviarOrden(kEntradas); });
         },
         true, 2}, // what had come ("00"), then its end
        {"the tail of a reply whose head a flush took",
         [&](TEnlace& e) {
             driver.OnWrite(kEntradas, "RR0080254F*\r", 6, 1);
             EXPECT_EQ(Mensaje([&] { e.EnviarOrden(kEntradas); }), "Respuesta mal formada");
         },
         true, 0},
        {"a wrong FCS",
         [&](TEnlace& e) {
             driver.OnWrite(kEntradas, "@00RR0080254E*\r", 6, 1);
             EXPECT_EQ(Mensaje([&] { e.EnviarOrden(kEntradas); }), "Respuesta con FCS erróneo");
         },
         true, 0},
        {"a two-word reply to a one-word read",
         [&](TEnlace& e) {
             // A well-formed reply with a valid FCS, refused for its length alone.
             driver.OnWrite(kEntradas, kRespuestaSincronizacion, 6, 1);
             EXPECT_EQ(Mensaje([&] { e.EnviarOrden(kEntradas); }), "Respuesta a otra orden");
         },
         true, 0},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // A new link starts with no debt, so what is owed comes from this case's own step. Port
        // and driver are shared and are cleaned at the end of the loop.
        TEnlace propio(com, &traza);
        caso.antes(propio);
        // Cleared after the leftover is made, so that the frames and the discards counted below
        // are those of the second exchange alone.
        driver.ClearRecords();
        traza.registros.clear();
        // Later than any leftover, as a PLC that answers in order.
        driver.OnWrite(kSincronizacion, kRespuestaSincronizacion, 60, 1);
        driver.OnWrite(kEntradas, "@00RR00000040*\r", 6, 1);
        EXPECT_EQ(propio.EnviarOrden(kEntradas), "@00RR00000040*");
        const std::vector<std::string> esperadas = caso.comprueba
                                                       ? std::vector<std::string>{kSincronizacion, kEntradas}
                                                       : std::vector<std::string>{kEntradas};
        EXPECT_EQ(Tramas(driver), esperadas);
        EXPECT_EQ(Descartadas(traza), caso.descartadas);
        EXPECT_EQ(propio.RespuestasDebidas(), 0);
        // Time enough for anything still on its way to arrive, so that the flush can take it
        // before the next case.
        driver.Advance(400);
        com.Vaciar();
    }
}

// A PLC whose output word comes later than the time-out: the two reads'
// replies look alike, so only a line known to be in step may decode one.
TEST(LateReplies, AReplyGivenUpIsNeverDecodedAsALaterOnesHoweverLate) {
    const TImagenES kVerdad = testsupport::ImagenEjemplo();
    const struct {
        const char* nombre;
        std::uint32_t tarde; // the late output reply's delay
        int veces;           // how many output reads are answered that late (-1: all)
    } casos[] = {
        {"every output reply 650 ms late", 650, -1},
        {"one output reply 650 ms late", 650, 1},
        {"one 900 ms late", 900, 1},
        {"three 1500 ms late", 1500, 3},
        {"one 5 s late", 5000, 1},
        {"one 20 s late", 20000, 1},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        FakeDriver driver;
        serial::TSyncCom com{nullptr, driver};
        com.Abrir();
        TEnlace enlace{com};
        driver.SetInOrder(true);
        driver.OnWrite(FormarTrama(kLeerEntradas), "@00RR0080254F*\r", 6);
        // With a count of -1 these late replies do not run out and the 6 ms ones below are not
        // reached; otherwise the line turns prompt after that many.
        driver.OnWrite(FormarTrama(kLeerSalidas), "@00RR00003043*\r", caso.tarde, caso.veces);
        driver.OnWrite(FormarTrama(kLeerSalidas), "@00RR00003043*\r", 6);
        driver.OnWrite(kSincronizacion, kRespuestaSincronizacion, 6);
        int buenos = 0, seguidos = 0;
        // Two hundred polls outlast the longest case: at about 300 ms for a failure and 20 for the
        // tick, a reply 20 s late costs some 63 of them.
        for (int sondeo = 0; sondeo < 200; ++sondeo) {
            TImagenES imagen;
            try {
                enlace.LeerEntradasSalidas(imagen);
            } catch (const Exception&) {
                // Starting again at each failure makes the final value the run of good polls at
                // the very end, which shows that the link recovered and stayed so.
                seguidos = 0;
                driver.Advance(20); // the next tick
                continue;
            }
            // Inputs and outputs are both one-word replies and look alike, so a reply taken by the
            // wrong read passes every format check and shows only in the values.
            ASSERT_EQ(imagen, kVerdad) << "poll " << sondeo << " decoded another exchange's reply";
            ++buenos;
            ++seguidos;
            driver.Advance(20);
        }
        if (caso.veces < 0) {
            EXPECT_EQ(buenos, 0);
        } else {
            EXPECT_GE(seguidos, 20) << "the link never got back in step";
        }
    }
}

TEST(LateReplies, ASilentPlcCosts300msAnExchange) {
    FakeDriver driver;
    serial::TSyncCom com{nullptr, driver};
    com.Abrir();
    TEnlace enlace{com};
    std::vector<std::uint32_t> fallos;
    for (int i = 0; i < 5; ++i) {
        TImagenES imagen;
        EXPECT_EQ(Mensaje([&] { enlace.LeerEntradasSalidas(imagen); }), "Timeout");
        fallos.push_back(driver.Now());
    }
    // One time-out to a poll, not two: when the first read or the check fails, the poll ends there
    // and the output read is not tried.
    EXPECT_EQ(fallos, (std::vector<std::uint32_t>{300, 600, 900, 1200, 1500}));
    // Each failure wrote one frame: the poll's first read, then the checks.
    EXPECT_EQ(Escrituras(driver), (std::vector<std::uint32_t>{0, 300, 600, 900, 1200}));

    // A mode command asked after a failed poll fails one time-out later; a
    // line that is still out of step never gets its frame.
    const std::uint32_t pedido = driver.Now();
    EXPECT_EQ(Mensaje([&] { enlace.ModoMonitor(); }), "Timeout");
    EXPECT_EQ(driver.Now() - pedido, 300u);
    EXPECT_EQ(Tramas(driver).back(), kSincronizacion);

    // The PLC is back: the check, then the command.
    driver.OnWrite(kSincronizacion, kRespuestaSincronizacion, 6);
    driver.OnWrite(FormarTrama(kModoMonitor), "@00SC0050*\r", 6);
    // An empty message means that nothing was thrown.
    EXPECT_EQ(Mensaje([&] { enlace.ModoMonitor(); }), "");
    EXPECT_EQ(Tramas(driver).back(), FormarTrama(kModoMonitor));
}

// A doubtful line (no reply at all) and then the start of another that never
// ends: the exchange fails on the silence, and the traffic still shows the
// doubtful line, which did come.
TEST_F(LinkTest, ADoubtfulLineBeforeAnUnendedOneIsStillTraced) {
    // Makes the link act as if a reply were owed, so the check goes first although nothing has
    // been exchanged yet.
    enlace.SuponerDesfase();
    // One answer to the check in two pieces: a closed line that cannot be a reply, then a start
    // with no carriage return. The second decides the failure, and each must have its own record.
    driver.OnWrite(kSincronizacion, "\x13Zq#\r@00RR", 5);
    EXPECT_EQ(Mensaje([&] { enlace.EnviarOrden(kEntradas); }), "Timeout");
    const auto descartada = std::find_if(traza.registros.begin(), traza.registros.end(),
                                         [](const auto& r) { return r.fin == FinRespuesta::Descartada; });
    ASSERT_NE(descartada, traza.registros.end());
    EXPECT_EQ(descartada->bytes, "\x13Zq#");
    EXPECT_NE(
        std::find_if(traza.registros.begin(), traza.registros.end(),
                     [](const auto& r) { return r.fin == FinRespuesta::Timeout && r.bytes == "@00RR"; }),
        traza.registros.end());
}

// A line that garbles every reply, or a plug that sends every frame back:
// the check of the step that follows the first failure says the same as the
// exchange did, not "Timeout", and the line stays out of step.
TEST_F(LinkTest, TheCheckOfAGarblingOrEchoingLineSaysWhatItGot) {
    const struct {
        const char* nombre;
        std::function<std::string(const std::string&)> respuesta; // to each frame
        std::string mensaje;
    } casos[] = {
        {"garbage", [](const std::string&) { return std::string("\x13Zq#&~!\r"); }, "Respuesta mal formada"},
        {"a wrong FCS",
         [](const std::string& t) {
             // The check reads two words and the request one, so each gets a reply of its own
             // length. A single text for both would fail one of them as a reply to another order,
             // not on its FCS.
             return t == kSincronizacion ? "@00RR00802500004E*\r" : "@00RR0080254E*\r";
         },
         "Respuesta con FCS erróneo"},
        {"an echo", [](const std::string& t) { return t; }, "Eco de la orden"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        FakeDriver d;
        serial::TSyncCom c{nullptr, d};
        c.Abrir();
        TrazaGrabada t;
        TEnlace e{c, &t};
        for (const std::string& trama : {kEntradas, kSincronizacion}) {
            // No count, so the line goes on answering in the same bad way for all three rounds.
            d.OnWrite(trama, caso.respuesta(trama), 5);
        }
        // Round 0 fails on the read itself. Rounds 1 and 2 fail on the check, since the debt
        // remains, and the read's frame is not written again.
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Mensaje([&] { e.EnviarOrden(kEntradas); }), caso.mensaje);
            EXPECT_GE(e.RespuestasDebidas(), 1);
            // The reply it failed on is the last thing traced, as the check's reply.
            ASSERT_FALSE(t.registros.empty());
            EXPECT_EQ(t.registros.back().fin, FinRespuesta::Completa);
            EXPECT_EQ(t.registros.back().bytes + "\r", caso.respuesta(i == 0 ? kEntradas : kSincronizacion));
        }
    }
}

TEST_F(LinkTest, NothingOwedMeansTheExchangeStartsWithItsFlush) {
    driver.OnWrite(kEntradas, "@00RR0080254F*\r", 6);
    enlace.EnviarOrden(kEntradas);
    driver.ClearRecords();
    enlace.EnviarOrden(kEntradas);
    // Status queries and waits are listed too, so that a look at the line before the flush would
    // show up as the first call.
    const auto llamadas = driver.Sequence(
        {Call::FlushComm, Call::WriteComm, Call::ReadComm, Call::GetCommError, Call::WaitComm});
    ASSERT_FALSE(llamadas.empty());
    EXPECT_EQ(llamadas[0], Call::FlushComm); // no look at the line before it
}

TEST_F(LinkTest, AFloodWithoutCarriageReturnEndsEachCheckAtItsBound) {
    const std::string trama = FormarTrama("@00SC02");
    std::string sesenta(60, '7');
    driver.Deliver(sesenta);
    EXPECT_EQ(enlace.LeerRespuesta(), sesenta.substr(0, 48));
    EXPECT_EQ(enlace.RespuestasDebidas(), 1);
    const std::uint32_t inicio = driver.Now();
    // A character each 5 ms for 5 s: the gaps are far below 300 ms, so silence cannot end a check
    // while this lasts, and a limit on its total time has to.
    for (std::uint32_t t = 5; t <= 5000; t += 5) {
        driver.Deliver("7", t);
    }
    driver.OnWrite(kSincronizacion, kRespuestaSincronizacion, 8);
    driver.OnWrite(trama, "@00SC0050*\r", 8);
    // While the flood lasts each check fails within its bound, and the
    // command is never sent into it; once it stops, the line comes back.
    const std::uint32_t limite = com.LimiteEscritura(96);
    int fallos = 0;
    std::string mensaje;
    // Repeats the command until it goes through, which an empty message tells.
    for (;;) {
        const std::uint32_t antes = driver.Now();
        mensaje = Mensaje([&] { enlace.EnviarOrden(trama); });
        if (mensaje.empty()) {
            break;
        }
        // The check's own reply drowned in the flood, or its end in silence.
        EXPECT_TRUE(mensaje == "Respuesta mal formada" || mensaje == "Timeout") << mensaje;
        // The time limit for the flood, plus one silence of 300 ms for a check that is still
        // waiting when the flood stops.
        EXPECT_LE(driver.Now() - antes, limite + 300);
        // Keeps a link that does not recover from looping for ever.
        ASSERT_LT(++fallos, 10);
    }
    EXPECT_GE(fallos, 3);
    EXPECT_GT(driver.Now() - inicio, 5000u);
    const auto tramas = Tramas(driver);
    // Sent once, in the exchange that succeeded: the failed ones stopped at the check, so a mode
    // command is not repeated at the PLC by trying again.
    EXPECT_EQ(std::count(tramas.begin(), tramas.end(), trama), 1);
    EXPECT_EQ(tramas.back(), trama);
}

TEST_F(LinkTest, ACancelledCheckOfTheStepFailsAtOnceAndTheNextExchangeStillGetsItsOwnReply) {
    platform::Cancelacion cancelacion;
    com.SetCancelacion(&cancelacion);
    // Leaves a reply owed, so the exchange below begins with the check and it is the check that
    // the cancellation cuts short.
    enlace.ModoRun();
    cancelacion.Cancelar();
    const std::uint32_t inicio = driver.Now();
    EXPECT_EQ(Mensaje([&] { enlace.EnviarOrden(kEntradas); }), "Timeout");
    EXPECT_EQ(driver.Now(), inicio);
    // Being cancelled settles nothing: run mode's reply may still come, and forgetting it here
    // would let the next exchange take it for its own.
    EXPECT_GE(enlace.RespuestasDebidas(), 1);

    cancelacion.Rearmar();
    driver.OnWrite(kEntradas, "@00RR0080254F*\r", 6);
    // Thirty puts the check's reply behind run mode's, which comes 20 ms from the same moment, as
    // from a PLC that answers in order.
    driver.OnWrite(kSincronizacion, kRespuestaSincronizacion, 30);
    driver.Advance(10);
    driver.Deliver("@00SC0050*\r", 20); // run mode's reply, late
    EXPECT_EQ(enlace.EnviarOrden(kEntradas), "@00RR0080254F*");
    // The port is the fixture's and outlives this local object, so it must let go of the pointer
    // before the test returns.
    com.SetCancelacion(nullptr);
}

} // namespace
} // namespace plcmon::link
