/* The application: creates the tasks and starts the scheduler. */
#ifndef APPLICATION_H_
#define APPLICATION_H_

/* Creates "Shell" and "Task1" and starts the scheduler; returns only when the kernel cannot start.
 * Stops in an endless loop when a task cannot be created. Called once by main. */
void APP_Run(void);

/* Body of "Task1": sleeps 100 ticks at a time, forever. */
void Task1(void *pvParameters);

#endif /* APPLICATION_H_ */
