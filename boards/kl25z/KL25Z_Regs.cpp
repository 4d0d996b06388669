/* The KL25Z peripherals at their base addresses (KL25 Sub-Family Reference Manual, memory map). */
#include "KL25Z_Regs.h"

namespace kl25z {

/* Each pointer stays in the image, where the image check reads it, also where the code uses its
 * address directly (cross-file inlining). */
__attribute__((used)) Sim *const SIM = reinterpret_cast<Sim *>(0x40047000UL);
__attribute__((used)) Mcg *const MCG = reinterpret_cast<Mcg *>(0x40064000UL);
__attribute__((used)) Osc *const OSC0 = reinterpret_cast<Osc *>(0x40065000UL);
__attribute__((used)) Port *const PORTA = reinterpret_cast<Port *>(0x40049000UL);
__attribute__((used)) Port *const PORTB = reinterpret_cast<Port *>(0x4004A000UL);
__attribute__((used)) Port *const PORTC = reinterpret_cast<Port *>(0x4004B000UL);
__attribute__((used)) Port *const PORTD = reinterpret_cast<Port *>(0x4004C000UL);
__attribute__((used)) Uart0 *const UART0 = reinterpret_cast<Uart0 *>(0x4006A000UL);
__attribute__((used)) Tpm *const TPM0 = reinterpret_cast<Tpm *>(0x40038000UL);
__attribute__((used)) Tpm *const TPM2 = reinterpret_cast<Tpm *>(0x4003A000UL);
__attribute__((used)) Rcm *const RCM = reinterpret_cast<Rcm *>(0x4007F000UL);
__attribute__((used)) Pmc *const PMC = reinterpret_cast<Pmc *>(0x4007D000UL);
__attribute__((used)) Smc *const SMC = reinterpret_cast<Smc *>(0x4007E000UL);

} // namespace kl25z
