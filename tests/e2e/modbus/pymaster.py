#!/usr/bin/python3
"""pymodbus as the plant's master against 127.0.0.1:<port>: reads registers 0-3, clears with
write_registers(4, [1]), reads again, then asks for what the appliance does not serve. One line
per step."""
import sys

from pymodbus.client import ModbusTcpClient


def show(name, rr):
    if rr.isError():
        print(f"{name} exception {getattr(rr, 'exception_code', '?')}")
    elif hasattr(rr, "registers"):
        print(f"{name} " + " ".join(str(v) for v in rr.registers))
    else:
        print(f"{name} ok {rr.address} {rr.count}")
    sys.stdout.flush()


def main():
    client = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]), timeout=3)
    if not client.connect():
        print("no connection")
        return 1
    show("read", client.read_holding_registers(0, 4, slave=1))
    show("clear", client.write_registers(4, [1], slave=1))
    show("read", client.read_holding_registers(0, 4, slave=1))
    show("range", client.read_holding_registers(65535, 2, slave=1))
    show("quantity", client.read_holding_registers(0, 126, slave=1))
    show("write5", client.write_registers(5, [1], slave=1))
    show("input", client.read_input_registers(0, 4, slave=1))
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
