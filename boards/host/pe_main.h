/* On the host the firmware's main is compiled as PE_main: the simulator's own main() sets the board
 * up, then calls it on the simulated CPU. Included ahead of Sources/ProcessorExpert.cpp. */
#ifndef PE_MAIN_H_
#define PE_MAIN_H_

int PE_main(void);

#endif /* PE_MAIN_H_ */
