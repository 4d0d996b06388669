/* A bit field of a register, for the register definitions (CoreRegs.h, KL25Z_Regs.h). */
#ifndef FIELD_H_
#define FIELD_H_

/* A field of Width bits at bit Shift of a T register: its mask and the bits of a value. */
template <typename T, unsigned Shift, unsigned Width> struct Field {
  static_assert(Shift + Width <= sizeof(T) * 8U, "the field lies inside its register");
  static constexpr T MASK = static_cast<T>(((1ULL << Width) - 1ULL) << Shift);
  static constexpr T val(unsigned long long value) { return static_cast<T>((value << Shift) & MASK); }
  static constexpr T get(T reg) { return static_cast<T>((reg & MASK) >> Shift); }
};

#endif /* FIELD_H_ */
