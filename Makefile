# The two commands of the README, and the board shortcuts. CMake presets do the real work.
JOBS ?= $(shell nproc)

.PHONY: run check build-fuzz build-kl25z build-qemu qemu qemu-debug fuzz bench soak flash clean

# Build the simulated board and start the firmware on it, its serial line on this terminal.
run:
	@tools/deps.sh run
	cmake --preset host >/dev/null
	cmake --build --preset host -j $(JOBS) --target corvane-sim
	./build/host/corvane-sim

# Build every board and run every test (the host's ctest also checks the ARM images).
check:
	@tools/deps.sh check
	$(MAKE) build-kl25z build-qemu build-fuzz
	cmake --preset host
	cmake --build --preset host -j $(JOBS)
	ctest --preset host -j $(JOBS)

build-fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

build-kl25z build-qemu: build-%:
	cmake --preset $*
	cmake --build --preset $* -j $(JOBS)
	cmake --build --preset $* --target board-check

clean:
	rm -rf build

# Board and campaign shortcuts; each script says what it needs.
qemu:
	tools/qemu.sh run
qemu-debug:
	tools/qemu.sh debug
flash:
	tools/flash.sh
fuzz:
	tools/fuzz.sh
bench:
	tools/bench.sh
soak:
	tools/soak.sh
