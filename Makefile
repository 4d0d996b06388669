# The two commands of the README, and the board shortcuts. CMake presets (Ninja) do the real work;
# tools/build.sh configures a preset's folder when it needs it. `make help` lists the goals.
# JOBS=N sets the parallel jobs of every build (default: the number of cores).
#= JOBS=N #= parallel jobs of every build (default: the number of cores)
JOBS ?= $(shell nproc)
export JOBS
MAKEFLAGS += --no-print-directory

.PHONY: help run web check build-fuzz build-kl25z build-qemu qemu qemu-debug debug flash fuzz bench soak \
	release clean

help: ## this list
	@echo "make GOAL [VARIABLE=VALUE...]; the goals:"
	@awk -F':.*## ' '/^[a-z0-9 %-]+:.*## / { printf "  %-24s %s\n", $$1, $$2 }' $(MAKEFILE_LIST)
	@echo "the variables:"
	@awk -F' *#= ' '/^#= / { printf "  %-24s %s\n", $$2, $$3 }' $(MAKEFILE_LIST)

#= BOARD=kl25z #= make run and make web: the product image (build/kl25z) on the simulated KL25Z chip
ifeq ($(BOARD),kl25z)
CHIP_IMAGE := --image build/kl25z/corvane-kl25z.bin
endif

run: ## build the simulated board (optimised, build/run) and start the firmware on this terminal
	@tools/deps.sh run
	@tools/build.sh run corvane-sim
	@$(if $(CHIP_IMAGE),tools/deps.sh release && $(MAKE) build-kl25z >/dev/null)
	@exec build/run/corvane-sim $(CHIP_IMAGE)

#= WEB=[ADDR:]PORT #= where make web serves the page (default 8338, on loopback unless an address is given)
WEB ?= 8338
web: ## the same board with its page in a browser (LED, terminal, logic analyzer): open the address it prints
	@tools/deps.sh web
	@tools/build.sh run corvane-sim web-page
	@$(if $(CHIP_IMAGE),tools/deps.sh release && $(MAKE) build-kl25z >/dev/null)
	@exec build/run/corvane-sim $(CHIP_IMAGE) --web $(WEB)

check: ## build every board and run every test
	@tools/deps.sh check
	@$(MAKE) build-kl25z build-qemu build-fuzz
	@tools/build.sh --configure host all corvane-soak  # the soak program: its option checks are tested
	@ctest --preset host -j $(JOBS)

build-fuzz: ## build the libFuzzer targets (build/fuzz)
	@tools/build.sh --configure fuzz

build-kl25z build-qemu: build-%: ## build an ARM board's image (build/kl25z, build/qemu) and check it
	@tools/build.sh --configure $* all board-check

clean: ## remove every build folder
	rm -rf build

# Board and campaign shortcuts; each script says what it needs.
#= GDB_PORT=N #= the GDB server's port of make qemu-debug (default 1234) and make debug (3333)
#= FUZZ_SECONDS=N #= the seconds of make fuzz per target (default 600)
qemu: ## the firmware in QEMU, its serial line on this terminal
	@tools/qemu.sh run
qemu-debug: ## the same, halted at reset for GDB on port GDB_PORT (default 1234)
	@tools/qemu.sh debug
debug: ## debug the real board: OpenOCD's GDB server and gdb-multiarch, stopped at main
	@tools/deps.sh debug && tools/openocd.sh debug
flash: ## check the kl25z image, then program the real board through OpenOCD
	@tools/deps.sh flash && tools/openocd.sh flash
fuzz: ## the long fuzzing campaign (FUZZ_SECONDS per target; Ctrl-C stops it)
	@tools/fuzz.sh
bench: ## the simulator's speed figures (build/bench)
	@tools/bench.sh
soak: ## 30 simulated days of random commands, with their figures (build/bench)
	@tools/soak.sh
release: ## the kl25z image of the last commit, reproducible, in build/release/corvane-VERSION
	@tools/deps.sh release && tools/release.sh
