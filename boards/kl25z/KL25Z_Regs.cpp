/* The KL25Z peripherals at their base addresses (KL25 Sub-Family Reference Manual, memory map). */
#include "KL25Z_Regs.h"

namespace kl25z {

Sim *const SIM = reinterpret_cast<Sim *>(0x40047000UL);
Mcg *const MCG = reinterpret_cast<Mcg *>(0x40064000UL);
Osc *const OSC0 = reinterpret_cast<Osc *>(0x40065000UL);
Port *const PORTA = reinterpret_cast<Port *>(0x40049000UL);
Port *const PORTB = reinterpret_cast<Port *>(0x4004A000UL);
Port *const PORTC = reinterpret_cast<Port *>(0x4004B000UL);
Port *const PORTD = reinterpret_cast<Port *>(0x4004C000UL);
Uart0 *const UART0 = reinterpret_cast<Uart0 *>(0x4006A000UL);
Tpm *const TPM0 = reinterpret_cast<Tpm *>(0x40038000UL);
Tpm *const TPM2 = reinterpret_cast<Tpm *>(0x4003A000UL);
Rcm *const RCM = reinterpret_cast<Rcm *>(0x4007F000UL);
Pmc *const PMC = reinterpret_cast<Pmc *>(0x4007D000UL);
Smc *const SMC = reinterpret_cast<Smc *>(0x4007E000UL);

} // namespace kl25z
