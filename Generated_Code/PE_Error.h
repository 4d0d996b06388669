/* Error codes returned by the firmware's operations. */
#ifndef PE_ERROR_H_
#define PE_ERROR_H_

#define ERR_OK 0x00U         /* success; a command group's answer to a command not its own */
#define ERR_RANGE 0x02U      /* a value outside its allowed range */
#define ERR_OVERFLOW 0x04U   /* more digits than the type holds; a full line */
#define ERR_BUSY 0x08U       /* a driver request is still pending */
#define ERR_RXEMPTY 0x0AU    /* the receive buffer is empty */
#define ERR_TXFULL 0x0BU     /* the receive buffer is full */
#define ERR_FAILED 0x1BU     /* a command failed or was not recognised; malformed text */
#define ERR_PARAM_SIZE 0x84U /* a driver request of size 0 */

#endif /* PE_ERROR_H_ */
